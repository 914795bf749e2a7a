#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS-PER-TARGET]   (default 60)
# New inputs go to <build>/fuzz-corpus/<target>; the committed seeds in
# fuzz/corpus/<target> are read, never written. A crash leaves its input in
# <build>/fuzz-artifacts/ and makes the script fail.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
build="${TELVORO_FUZZ_BUILD_DIR:-$top/build-fuzz}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTELVORO_FUZZ=ON \
    -DTELVORO_BUILD_TESTS=OFF -DTELVORO_BUILD_BENCHMARKS=OFF >/dev/null

targets=$(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[a-z0-9]*\): .*/\1/p' | sort -u)
[ -n "$targets" ] || { echo "no fuzz targets configured" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" --target $targets

status=0
for target in $targets; do
    name=${target#fuzz_}
    work="$build/fuzz-corpus/$name"
    mkdir -p "$work" "$build/fuzz-artifacts"
    echo "== $target: $seconds s"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "$top/fuzz/corpus/$name"; then
        echo "== $target FAILED: see $build/fuzz-artifacts/" >&2
        status=1
    fi
done
exit $status
