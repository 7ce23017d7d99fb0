#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Makefile's own checks, on a copy of it in a throwaway tree: a bad JOBS
# stops every target before any work, naming JOBS; `make clean` removes a
# build tree of the project wherever BUILD names one, and leaves any other
# directory, saying so.
#   tests/makefile_test.sh [SOURCE_DIR]
set -euo pipefail
source=${1:-$(dirname "$0")/..}
# Run from make, as by `make test`, the variables given to that make would
# reach these through MAKEFLAGS and take the place of those tried here.
unset MAKEFLAGS MFLAGS MAKELEVEL JOBS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/a tree"
mkdir "$tree"
cp "$source/Makefile" "$tree/"
failures=0
fault() {
    echo "makefile test: $*" >&2
    failures=$((failures + 1))
}

# JOBS on make's command line and from the environment.
for jobs in x 0 -3 '2 3' 007 ''; do
    for how in argument environment; do
        status=0
        if [[ $how == argument ]]; then
            (cd "$tree" && make package JOBS="$jobs" > "$work/out" 2>&1) || status=$?
        else
            (cd "$tree" && JOBS="$jobs" make package > "$work/out" 2>&1) || status=$?
        fi
        ((status != 0)) || fault "make package with JOBS='$jobs' as an $how succeeded"
        grep -qF "JOBS must be a positive integer, not '$jobs'" "$work/out" ||
            fault "make package with JOBS='$jobs' as an $how said: $(cat "$work/out")"
        [[ ! -e "$tree/build-package" ]] || fault "make package with JOBS='$jobs' as an $how went to work"
        rm -rf "$tree/build-package"
    done
done

# A build tree of the project, as CMake leaves one, but for its contents.
build_tree() {
    mkdir -p "$1"
    printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\nCMAKE_PROJECT_NAME:STATIC=%s\n' "$tree" "$2" > "$1/CMakeCache.txt"
}
# DIR, what it is, and whether `make clean BUILD=DIR` may remove it.
mkdir "$work/home"
echo mine > "$work/home/notes"
build_tree "$work/other project" cmake_demo
build_tree "$work/elsewhere build" alliances
build_tree "$tree/build" alliances
cases=(
    "$work/home|a directory that no build made|kept"
    "$work/other project|another project's build tree|kept"
    "$work|a directory that holds the source tree|kept"
    "$tree|the source tree, built in place|kept"
    "$work/elsewhere build|a build tree of the project outside the source tree|removed"
    "build|a build tree of the project inside the source tree|removed"
    "$work/absent|a directory that is not there|absent"
)
build_tree "$tree" alliances
for row in "${cases[@]}"; do
    IFS='|' read -r dir what expected <<< "$row"
    path=$dir
    [[ $path == /* ]] || path=$tree/$dir
    status=0
    (cd "$tree" && make clean BUILD="$dir" > "$work/out" 2>&1) || status=$?
    case $expected in
    kept)
        [[ -e "$path" ]] || fault "make clean BUILD=DIR removed $what"
        ((status != 0)) || fault "make clean BUILD=DIR left $what with status 0"
        grep -qF "make clean: $dir is not a build tree of alliances, so it is left as it is" "$work/out" ||
            fault "make clean BUILD=DIR left $what, saying: $(cat "$work/out")"
        ;;
    removed | absent)
        [[ ! -e "$path" ]] || fault "make clean BUILD=DIR did not remove $what"
        ((status == 0)) || fault "make clean BUILD=DIR failed on $what: $(cat "$work/out")"
        ;;
    esac
done
[[ -f "$work/home/notes" && -f "$tree/Makefile" ]] || fault "make clean removed files that no build made"
((failures == 0))
