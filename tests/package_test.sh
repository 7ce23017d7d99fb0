#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with `make package` and checks it as Debian
# would: its contents and fields, lintian, hardening-check, the same bytes
# from a second build in another directory, and the same work a pair as the
# program that `make` builds.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh

make package > "$work/package.log" 2>&1 || { tail -50 "$work/package.log"; fail "make package failed"; }
deb=build-package/alliances_$(dpkg-parsechangelog -S Version)_amd64.deb
[[ -f "$deb" ]] || fail "no $deb"

# Fields and contents.
[[ "$(dpkg-deb -f "$deb" Package)" == alliances ]] || fail "wrong package name"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "no shared-library dependencies computed"
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "alliances developers <alliances@example.org>" ]] || fail "maintainer"
dpkg-deb -x "$deb" "$work/root"
files=$(cd "$work/root" && find . -type f | sort | tr '\n' ' ')
wanted="./usr/bin/alliances ./usr/share/doc/alliances/changelog.gz ./usr/share/doc/alliances/copyright "
wanted+="./usr/share/lintian/overrides/alliances ./usr/share/man/man1/alliances.1.gz "
[[ "$files" == "$wanted" ]] || fail "package holds: $files"
lists_the_sample "$work/root/usr/bin/alliances"
gzip -dc "$work/root/usr/share/man/man1/alliances.1.gz" > "$work/alliances.1"
renders_cleanly "$work/alliances.1"
echo "package test: $deb installs and runs"

tests/runtime_test.sh "$work/root/usr/bin/alliances"

# lintian: no tag at all, down to info; and the pedantic ones.
tags=$(lintian -I "$deb" 2>/dev/null)
[[ -z "$tags" ]] || fail "lintian -I: $tags"
tags=$(lintian -I --pedantic "build-package/alliances_$(dpkg-parsechangelog -S Version)_amd64.changes" 2>/dev/null)
[[ -z "$tags" ]] || fail "lintian -I --pedantic: $tags"
echo "package test: lintian -I --pedantic reports nothing"

# Hardening: the lines that can pass on this system.
report=$(hardening-check "$work/root/usr/bin/alliances" || true)
for line in "Position Independent Executable: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
    [[ "$report" == *"$line"* ]] || fail "hardening-check: no '$line' in: $report"
done
echo "package test: PIE, read-only relocations and immediate binding"

# Reproducible: the same commit built in another directory.
mkdir "$work/elsewhere"
tar -c --exclude='./build*' --exclude=./.git --exclude=./bench/data --exclude=./fuzz/corpus . |
    tar -x -C "$work/elsewhere"
(cd "$work/elsewhere" && make package > "$work/package2.log" 2>&1) || fail "second make package failed"
cmp "$deb" "$work/elsewhere/$deb" || fail "two builds in two directories differ"
echo "package test: a second build elsewhere is byte-identical"

# As fast as make's build: the same user-space instructions, under callgrind,
# for the same 100,000 pairs (a count, not a timing).
make build > /dev/null
awk 'BEGIN { srand(7); for (i = 0; i < 100000; ++i) printf "%d %d\n", int(rand() * 4e9) - 2e9, int(rand() * 2e4) - 1e4 }' \
    > "$work/run/alliances.txt"
instructions() {
    (cd "$work/run" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 > /dev/null) |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
packaged=$(instructions "$work/root/usr/bin/alliances")
built=$(instructions "$PWD/build/alliances")
echo "package test: instructions for 100,000 pairs: package $packaged, make's build $built"
((packaged * 100 <= built * 103)) || fail "the packaged binary does more than 3% more work than make's build"
