#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/skipped.awk on the logs of a skip as GoogleTest before and from
# version 1.16 prints it: a reason of one line, of two, and none.
set -euo pipefail
awk=${1:-$(dirname "$0")/skipped.awk}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
expected='skipped A.One: no strace here: install strace
skipped A.Two: first line
skipped A.Two: second line
skipped A.None (no reason given)'
status=0
for blank in '' $'\n'; do
    form=${blank:+with a blank line after each reason}
    {
        printf '[ RUN      ] A.One\nx.cpp:2: Skipped\nno strace here: install strace\n%s' "$blank"
        printf '[  SKIPPED ] A.One (0 ms)\n[ RUN      ] A.Ok\n[       OK ] A.Ok (0 ms)\n'
        printf '[ RUN      ] A.Two\nx.cpp:3: Skipped\nfirst line\nsecond line\n%s' "$blank"
        printf '[  SKIPPED ] A.Two (0 ms)\n'
        printf '[ RUN      ] A.None\nx.cpp:4: Skipped\n\n%s[  SKIPPED ] A.None (0 ms)\n' "$blank"
        printf '[  SKIPPED ] 3 tests, listed below:\n[  SKIPPED ] A.One\n'
    } > "$log"
    got=$(awk -f "$awk" "$log")
    if [[ "$got" != "$expected" ]]; then
        echo "skipped.awk, on a log ${form:-without a blank line after each reason}, printed:" >&2
        printf '%s\n' "$got" >&2
        status=1
    fi
done
exit $status
