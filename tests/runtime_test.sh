#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a built program needs at run time: the C library alone
# (readelf -d lists libc.so.6 as its only NEEDED entry), and no heap at all
# (valgrind's memcheck counts 0 allocations) on a listing, on each kind of
# diagnostic, on a usage error and on an error number without a description.
#   tests/runtime_test.sh [PROGRAM]   (default: build/alliances, built here;
#                                      a relative PROGRAM is taken from where
#                                      the script is started)
set -euo pipefail
program=${1:-}
[[ -z "$program" || "$program" == /* ]] || program=$PWD/$program
cd "$(dirname "$0")/.."
. tests/sample.sh
needs readelf:binutils valgrind:valgrind strace:strace

if [[ -z "$program" ]]; then
    make build > /dev/null
    program=$PWD/build/alliances
fi

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[[ "$needed" == "libc.so.6 " ]] || fail "$program needs: $needed"
echo "${0##*/}: $program needs libc.so.6 alone"

# WHAT DIR [ARG]: checks that one run in DIR, with ARG as its argument if
# given, allocates nothing; "${wrapper[@]}", if set, runs valgrind.
wrapper=()
check() {
    local what=$1 dir=$2 count
    shift 2
    # The program's own status (1 or 2 for some runs) is not the question.
    count=$({ (cd "$dir" && "${wrapper[@]}" valgrind --tool=memcheck "$program" "$@" 2>&1 > /dev/null) || true; } |
        sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p')
    [[ "$count" == 0 ]] || fail "$program allocated ${count:-?} times on $what"
}
mkdir "$work/bad" "$work/none"
printf '1 2\n3 x\n' > "$work/bad/alliances.txt"
check "a listing" "$work/run"
check "a diagnostic" "$work/bad"
check "a missing file" "$work/none"
check "a usage error" "$work/run" --help
# An error number that the C library cannot describe, made by strace's fault
# injection into the reading of alliances.txt alone.
wrapper=(strace -f -qq -o /dev/null -P "$work/run/alliances.txt" -e trace=read -e inject=read:error=600)
check "an unknown error number" "$work/run"
echo "${0##*/}: no heap allocation on a listing, a diagnostic, a missing file, a usage error or an unknown error number"
