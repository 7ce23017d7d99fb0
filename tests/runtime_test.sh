#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a built program needs at run time: the C library alone
# (readelf -d lists libc.so.6 as its only NEEDED entry), and no heap at all
# (valgrind's memcheck counts 0 allocations) on a listing, on each kind of
# diagnostic and on a usage error.
#   tests/runtime_test.sh [PROGRAM]   (default: build/alliances, built here)
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh

program=${1:-}
if [[ -z "$program" ]]; then
    make build > /dev/null
    program=$PWD/build/alliances
fi

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[[ "$needed" == "libc.so.6 " ]] || fail "$program needs: $needed"
echo "${0##*/}: $program needs libc.so.6 alone"

allocations() { # DIR ARGS...: the heap allocations of one run in DIR
    local dir=$1
    shift
    # The program's own status (1 or 2 for some runs) is not the question.
    { (cd "$dir" && valgrind --tool=memcheck "$program" "$@" 2>&1 > /dev/null) || true; } |
        sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p'
}
mkdir "$work/bad" "$work/none"
printf '1 2\n3 x\n' > "$work/bad/alliances.txt"
for run in "run" "bad" "none" "run --help"; do
    read -r dir args <<< "$run"
    # shellcheck disable=SC2086 # the arguments split as written
    count=$(allocations "$work/$dir" $args)
    [[ "$count" == 0 ]] || fail "$program allocated ${count:-?} times on '$run'"
done
echo "${0##*/}: no heap allocation on a listing, a diagnostic, a missing file or a usage error"
