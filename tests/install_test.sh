#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the program with `make install` into a throwaway prefix and runs
# the installed copy on a small listing.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh

make install PREFIX="$work/prefix" > /dev/null
[[ -x "$work/prefix/bin/alliances" ]] || fail "make install left no bin/alliances"
[[ -f "$work/prefix/share/man/man1/alliances.1" ]] || fail "make install left no share/man/man1/alliances.1"
lists_the_sample "$work/prefix/bin/alliances"
renders_cleanly "$work/prefix/share/man/man1/alliances.1"
echo "install test: make install PREFIX=DIR works"
