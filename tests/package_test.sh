#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with `make package` and checks it as Debian
# would: its contents and fields, its unpacked copy run, and as root its
# install with dpkg, a run and its removal; lintian, hardening-check, the
# same bytes from a second build in a directory whose path has a space, and
# the same work a pair as the program that `make` builds.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh
# make package's and the checks' tools; runtime_test.sh names its own.
needs cmake:cmake dpkg-buildpackage:dpkg-dev dpkg-source:dpkg-dev dh:debhelper lintian:lintian \
    hardening-check:devscripts valgrind:valgrind gzip:gzip groff:groff-base

make package > "$work/package.log" 2>&1 || { tail -50 "$work/package.log"; fail "make package failed"; }
deb=build-package/alliances_$(dpkg-parsechangelog -S Version)_amd64.deb
[[ -f "$deb" ]] || fail "no $deb"

# Fields and contents.
[[ "$(dpkg-deb -f "$deb" Package)" == alliances ]] || fail "wrong package name"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "no shared-library dependencies computed"
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "$maintainer" ]] || fail "the maintainer is not debian/control's"
dpkg-deb -x "$deb" "$work/root"
files=$(cd "$work/root" && find . -type f | sort | tr '\n' ' ')
wanted="./usr/bin/alliances ./usr/share/doc/alliances/changelog.gz ./usr/share/doc/alliances/copyright "
wanted+="./usr/share/lintian/overrides/alliances ./usr/share/man/man1/alliances.1.gz "
[[ "$files" == "$wanted" ]] || fail "package holds: $files"
lists_the_sample "$work/root/usr/bin/alliances"
gzip -dc "$work/root/usr/share/man/man1/alliances.1.gz" > "$work/alliances.1"
renders_cleanly "$work/alliances.1"
echo "package test: $deb unpacks, and its copy runs"

# Installed for real, as the README says, where this may be done: as root,
# and not over a copy that someone installed before.
if [[ $(id -u) -ne 0 ]]; then
    echo "package test: not run as root, so the package is not installed with dpkg"
elif installed alliances; then
    echo "package test: alliances is installed already, so it is not installed and removed again"
else
    dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
    lists_the_sample /usr/bin/alliances
    man -w alliances > /dev/null 2>&1 || [[ -f /usr/share/man/man1/alliances.1.gz ]] || fail "no installed manual page"
    dpkg -r alliances > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
    [[ ! -e /usr/bin/alliances ]] || fail "dpkg -r left /usr/bin/alliances"
    echo "package test: dpkg -i installs it, the installed copy runs, and dpkg -r removes it"
fi

tests/runtime_test.sh "$work/root/usr/bin/alliances"

# lintian: no tag at all, down to info; and the pedantic ones.
tags=$(lintian -I "$deb" 2>/dev/null)
[[ -z "$tags" ]] || fail "lintian -I: $tags"
tags=$(lintian -I --pedantic "build-package/alliances_$(dpkg-parsechangelog -S Version)_amd64.changes" 2>/dev/null)
[[ -z "$tags" ]] || fail "lintian -I --pedantic: $tags"
echo "package test: lintian -I --pedantic reports nothing"

# The source package, as it would be uploaded, experimental tags too. The
# package follows the policy of unstable's lintian, and its source
# overrides are for tags that only that lintian knows: an older one (Debian
# 12's, 13's) says that the policy is newer than it knows, and that those
# overrides name no tag of its own or go unused. That alone is dropped
# there; every other tag fails on every release.
mkdir "$work/source"
copy_tree "$work/source/alliances"
(cd "$work/source" && dpkg-source -b alliances > "$work/source.log" 2>&1) ||
    { cat "$work/source.log"; fail "dpkg-source -b failed"; }
# Every tag is judged below, so lintian's own status says only whether it ran.
tags=$(lintian --fail-on none -I -E --pedantic "$work/source/alliances_$(dpkg-parsechangelog -S Version).dsc" \
    2> "$work/lintian.log") || { cat "$work/lintian.log"; fail "lintian could not check the source package"; }
if grep -q ' newer-standards-version ' <<< "$tags"; then
    tags=$(grep -v -e ' newer-standards-version ' -e '\[debian/source/lintian-overrides' -e '^N: .* unused override' \
        <<< "$tags" || true)
    echo "package test: lintian $(lintian --print-version) predates the package's Standards-Version:" \
        "its complaints of that and of the overrides for newer tags are left out"
fi
[[ -z "$tags" ]] || fail "lintian -I -E --pedantic on the source package: $tags"
echo "package test: lintian -I -E --pedantic reports nothing on the source package"

# Hardening: the lines that can pass on this system.
report=$(hardening-check "$work/root/usr/bin/alliances" || true)
for line in "Position Independent Executable: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
    [[ "$report" == *"$line"* ]] || fail "hardening-check: no '$line' in: $report"
done
echo "package test: PIE, read-only relocations and immediate binding"

# Reproducible: the same commit built in another directory, one whose path
# has a space, for which Debian's own path-mapping flag is left out.
elsewhere="$work/else where"
copy_tree "$elsewhere"
(cd "$elsewhere" && make package > "$work/package2.log" 2>&1) ||
    { tail -50 "$work/package2.log"; fail "second make package failed"; }
cmp "$deb" "$elsewhere/$deb" || fail "two builds in two directories differ"
echo "package test: a second build in a path with a space is byte-identical"

# The overrides' explanation is the comment above the override alone.
# Experimental tags shown too: newer lintian marks the override's as one.
shown=$(lintian -I -E --show-overrides "$deb" 2> /dev/null)
[[ "$shown" == *"N: Built with"* ]] || fail "lintian shows no explanation for the override: $shown"
[[ "$shown" != *SPDX* ]] || fail "lintian takes the licence line for part of an override's explanation: $shown"
echo "package test: the override's explanation is its comment alone"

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
