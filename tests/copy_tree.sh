#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copies the source tree into DIR, which it makes, as the source package
# holds it: for `make package` to build from, and for the checks that need
# a tree without builds. In a git checkout, that is the files that git
# tracks, as the working tree has them (one deleted there stays out), and
# nothing else: no build, no test's leftovers, no untracked file. Elsewhere,
# as in an unpacked source package, it is every file but those that
# dpkg-source leaves out of the tarball: the tar-ignore patterns of
# debian/source/options, given to tar as dpkg-source gives them.
#   tests/copy_tree.sh DIR
set -euo pipefail
(($# == 1)) || { echo "copy_tree.sh: usage: tests/copy_tree.sh DIR" >&2; exit 1; }
mkdir -p "$(dirname "$1")"
mkdir "$1"
dest=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
. tests/sample.sh

if [[ -e .git ]]; then
    needs git:git
    git ls-files -z | while IFS= read -r -d '' file; do
        [[ ! -e "$file" && ! -L "$file" ]] || printf '%s\0' "$file"
    done | tar -c --null --no-recursion -T - | tar -x -C "$dest"
else
    excludes=()
    while IFS= read -r pattern; do
        excludes+=(--exclude="$pattern")
    done < <(sed -n 's/^tar-ignore *= *//p' debian/source/options)
    ((${#excludes[@]} > 0)) || fail "debian/source/options holds no tar-ignore pattern"
    tar -c "${excludes[@]}" . | tar -x -C "$dest"
fi
