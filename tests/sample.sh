# SPDX-License-Identifier: MIT
# Sourced by the scripts in tests/: a throwaway directory with a small
# alliances.txt, the checks that an installed copy works, and a clean copy
# of the source tree.

# The number of jobs at once: JOBS from the environment (where make puts it
# when it is given, on its command line or in the environment), or a core
# each where it is not set at all; `make` and the packages' builds that the
# scripts start take it too.
if [[ -n "${JOBS+set}" ]]; then
    [[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || { echo "${0##*/}: JOBS must be a positive integer, not '$JOBS'" >&2; exit 1; }
    jobs=$JOBS
else
    jobs=$(nproc)
fi
export JOBS=$jobs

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

# TOOL:PACKAGE...: stops before any work, naming each TOOL that is not on
# PATH and the Debian package that has it.
needs() {
    local tool path missing=
    for tool in "$@"; do
        # bash's command -v names a file that is not executable, where no
        # other is found.
        path=$(command -v "${tool%%:*}") && [[ -f "$path" && -x "$path" ]] ||
            { echo "${0##*/} needs ${tool%%:*}: install Debian's ${tool#*:}" >&2; missing=1; }
    done
    [[ -z "$missing" ]] || exit 1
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

# lintian with its temporary files in the work directory, to go with it:
# it leaves one of them behind each time it runs.
lintian_here() {
    TMPDIR=$work lintian "$@"
}

# Whether the Debian package PACKAGE (NAME or NAME:ARCH) is installed.
installed() {
    dpkg-query -W -f='${Status}' "$1" 2> /dev/null | grep -q 'install ok installed'
}

# Makes DIR (new) a copy of the source tree without what builds leave in it,
# as `make package` copies it.
copy_tree() {
    tests/copy_tree.sh "$1"
}
