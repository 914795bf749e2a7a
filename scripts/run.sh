#!/bin/sh
# Sets everything up and starts Telvoro against the local development gateway:
# installs what is missing, builds in build-dev/, starts telvoro-gateway on
# 127.0.0.1:8080 (its terminal shows every message it receives), then Telvoro.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/install-deps.sh"

build="$top/build-dev"
port="${TELVORO_DEV_PORT:-8080}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTELVORO_GATEWAY="http://127.0.0.1:$port" -DTELVORO_BUILD_TESTS=OFF -DTELVORO_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel --target telvoro telvoro-gateway

"$build/tools/gateway/telvoro-gateway" --port "$port" "$@" &
gateway=$!
trap 'kill $gateway 2>/dev/null || true' EXIT INT TERM
sleep 0.3
"$build/src/app/telvoro"
