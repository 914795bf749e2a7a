#!/bin/sh
# Formats every C++ source the project tracks with clang-format
# (.clang-format at the top); --check changes nothing and fails on a file
# that is not formatted.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
    echo "format.sh: $clang_format not found (Debian: apt-get install clang-format)" >&2
    exit 2
fi
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    # shellcheck disable=SC2086
    "$clang_format" --dry-run --Werror $files
    echo "format.sh: all $(echo "$files" | wc -l) files are formatted"
else
    # shellcheck disable=SC2086
    "$clang_format" -i $files
fi
