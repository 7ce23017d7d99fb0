#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Run by ctest after every other test of the suite: nothing that the suite
# made may outlive it. Each test process works, and starts its programs, in
# a directory of its own, TMPDIR/alliances-suite-TAG-XXXXXX (TAG this
# build's, so that another build's suite running meanwhile is not taken for
# this one's), which it removes as it ends, whatever ends it. Any process
# still working in one is killed, any such directory left is removed, and
# each is named, failing the check.
#   tests/leftovers.sh TAG
set -euo pipefail
tag=${1:?usage: tests/leftovers.sh TAG}
prefix=${TMPDIR:-/tmp}/alliances-suite-$tag-
status=0
for proc in /proc/[0-9]*; do
    # A process that has ended meanwhile, or is not this user's, has none.
    cwd=$(readlink "$proc/cwd" 2> /dev/null) || continue
    [[ "$cwd" == "$prefix"* ]] || continue
    echo "leftovers: process ${proc#/proc/} ($(cat "$proc/comm" 2> /dev/null)) still runs, in $cwd: killed" >&2
    kill -KILL "${proc#/proc/}" 2> /dev/null || true
    status=1
done
for dir in "$prefix"*; do
    [[ -e "$dir" ]] || continue
    echo "leftovers: $dir is left, holding $(find "$dir" | wc -l) files and directories: removed" >&2
    rm -rf "$dir"
    status=1
done
exit $status
