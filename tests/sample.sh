# SPDX-License-Identifier: MIT
# Sourced by the install and package tests: a throwaway directory with a
# small alliances.txt, and the checks that an installed copy works.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
printf '1 2\n-3 +4\n' > "$work/run/alliances.txt"
# $(...) drops the last line feed.
expected=$'Corveth Alliance Problem - Start\n{ 1 , 2 },  \n{ -3 , 4 },  '

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

lists_the_sample() {
    local actual
    actual=$(cd "$work/run" && "$1") || fail "$1 exited with status $?"
    [[ "$actual" == "$expected" ]] || fail "$1 listed: $actual"
}

renders_cleanly() {
    local warnings
    warnings=$(groff -man -ww -z 2>&1 < "$1") || fail "groff failed on $1"
    [[ -z "$warnings" ]] || fail "$1: $warnings"
}
