#!/bin/sh
# Sets everything up and starts Telvoro against the local development gateway:
# installs what is missing, builds in build-dev/, starts telvoro-gateway on
# 127.0.0.1 (its output, every message it receives, comes to this terminal),
# then Telvoro, built to talk to that same port. telvoro-send is built beside
# it (build-dev/src/app/telvoro-send) and sends there too, from another
# terminal: echo "Привет" | build-dev/src/app/telvoro-send -p 7333 -n Иван
#
#   ./scripts/run.sh [--port N] [--verbose] [gateway options...]
#
# --port N (or TELVORO_DEV_PORT=N; default 8080): the port of both.
# --verbose (or TELVORO_DEV_VERBOSE=1): Telvoro's own messages and the web
#   engine's start-up chatter come to the terminal too; otherwise they go to
#   build-dev/telvoro.log.
# Other options go to the gateway: --status N, --drop, --hang, --redirect.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

usage() {
    echo "usage: $0 [--port N] [--verbose] [--status N | --drop | --hang | --redirect]" >&2
    exit 2
}

port=${TELVORO_DEV_PORT:-8080}
verbose=${TELVORO_DEV_VERBOSE:-}
n=$#
while [ "$n" -gt 0 ]; do
    arg=$1
    shift
    n=$((n - 1))
    case $arg in
    --port)
        [ "$n" -gt 0 ] || usage
        port=$1
        shift
        n=$((n - 1))
        ;;
    --port=*) port=${arg#--port=} ;;
    --verbose) verbose=1 ;;
    -h | --help) usage ;;
    *) set -- "$@" "$arg" ;;
    esac
done
# The gateway's own options are checked here, before anything is installed
# or built: a typing error stops the script at once, with one message.
check_number() {
    case $2 in
    '' | *[!0-9.]*) echo "run.sh: $1 takes a number, not \"$2\"" >&2; exit 2 ;;
    esac
}
n=$#
while [ "$n" -gt 0 ]; do
    arg=$1
    shift
    n=$((n - 1))
    case $arg in
    --drop | --hang | --redirect) ;;
    --status | --listen | --idle-timeout | --request-timeout | --max-connections | --max-body-memory)
        if [ "$n" -eq 0 ]; then
            echo "run.sh: $arg needs a value" >&2
            usage
        fi
        [ "$arg" = --listen ] || check_number "$arg" "$1"
        set -- "$@" "$arg"
        arg=$1
        shift
        n=$((n - 1))
        ;;
    --status=* | --idle-timeout=* | --request-timeout=* | --max-connections=* | --max-body-memory=*)
        check_number "${arg%%=*}" "${arg#*=}" ;;
    --listen=*) ;;
    *)
        echo "run.sh: unknown option \"$arg\"" >&2
        usage
        ;;
    esac
    set -- "$@" "$arg"
done
case $port in
'' | *[!0-9]*) echo "run.sh: the port must be a number from 1 to 65535, not \"$port\"" >&2; exit 2 ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "run.sh: the port must be a number from 1 to 65535, not \"$port\"" >&2
    exit 2
fi

"$top/scripts/install-deps.sh"

build="$top/build-dev"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTELVORO_GATEWAY="http://127.0.0.1:$port" -DTELVORO_BUILD_TESTS=OFF -DTELVORO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel --target telvoro telvoro-send telvoro-gateway

# The gateway writes into a log that this terminal follows, so that its
# start can be told from its failure before Telvoro starts.
gatewaylog="$build/gateway.log"
: >"$gatewaylog"
"$build/tools/gateway/telvoro-gateway" --port "$port" "$@" >"$gatewaylog" 2>&1 &
gateway=$!
follower=""
trap 'kill $gateway $follower 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
tries=0
until grep -q "^telvoro-gateway listening" "$gatewaylog"; do
    if ! kill -0 "$gateway" 2>/dev/null; then
        cat "$gatewaylog" >&2
        # Only a port the gateway could not take calls for another one.
        if grep -q "cannot listen" "$gatewaylog"; then
            echo "run.sh: the development gateway could not start on 127.0.0.1:$port." >&2
            echo "run.sh: if another program holds the port, choose another: $0 --port 8081 (or TELVORO_DEV_PORT=8081)." >&2
        fi
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "run.sh: the development gateway did not report within 10 s; its output:" >&2
        cat "$gatewaylog" >&2
        exit 1
    fi
    sleep 0.05
done
tail -n +1 -f --pid="$gateway" "$gatewaylog" &
follower=$!

status=0
if [ -n "$verbose" ]; then
    "$build/src/app/telvoro" || status=$?
else
    applog="$build/telvoro.log"
    "$build/src/app/telvoro" 2>"$applog" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "run.sh: Telvoro ended with exit code $status; its messages:" >&2
        tail -n 40 "$applog" >&2
    fi
fi
exit "$status"
