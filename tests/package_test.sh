#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with `make package`, the full upload, and checks
# it as Debian would: the source package's files, the binary package's
# contents and fields, its unpacked copy run, and as root its install with
# dpkg, a run and its removal; the build's own test run, which must skip
# nothing; lintian on the whole upload, hardening-check, the same bytes
# from a second build in a directory whose path has a space, and the same
# work a pair as the program that `make` builds.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh
# make package's and the checks' tools; runtime_test.sh names its own.
needs cmake:cmake git:git dpkg-buildpackage:dpkg-dev dpkg-source:dpkg-dev dh:debhelper lintian:lintian \
    hardening-check:devscripts valgrind:valgrind gzip:gzip groff:groff-base

make package > "$work/package.log" 2>&1 || { tail -50 "$work/package.log"; fail "make package failed"; }
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
deb=build-package/alliances_${version}_$arch.deb
changes=build-package/alliances_${version}_$arch.changes
for file in "$deb" "$changes" "build-package/alliances_$version.dsc" "build-package/alliances_$version.tar.xz"; do
    [[ -f "$file" ]] || fail "make package made no $file"
done
[[ "$(sed -n 's/^Architecture: //p' "$changes")" == "source $arch" ]] ||
    fail "$changes is not the full upload, source and binaries: Architecture: $(sed -n 's/^Architecture: //p' "$changes")"
# The archive refuses an upload for UNRELEASED, which lintian flags only in
# a signed .changes.
[[ "$(sed -n 's/^Distribution: //p' "$changes")" != UNRELEASED ]] ||
    fail "debian/changelog's top entry is UNRELEASED: release it with dch -r (HACKING.md, Releases)"

# The source package holds the files that git tracks, no more and no fewer:
# as make package builds it, and as `dpkg-buildpackage -S` builds it in a
# checkout where every target has run. Such a checkout is made of the same
# files, with a .git of its own, and what `git status --ignored` shows that
# the targets and checks leave there (build trees, the benchmark's inputs),
# a file in each.
[[ -e .git ]] || fail "not a git checkout: the source package is checked against the files that git tracks"
git ls-files -z | while IFS= read -r -d '' file; do
    [[ ! -e "$file" && ! -L "$file" ]] || printf '%s\n' "$file"
done | sort > "$work/tracked"
# TARBALL: it holds the tracked files and nothing else, by their paths below
# its one top directory.
holds_the_tracked_files() {
    local extra missing
    tar -tf "$1" | sed -n 's:^[^/]*/::; /[^/]$/p' | sort > "$work/listed"
    extra=$(comm -13 "$work/tracked" "$work/listed" | head -n 20 | paste -sd ' ')
    missing=$(comm -23 "$work/tracked" "$work/listed" | head -n 20 | paste -sd ' ')
    [[ -z "$extra$missing" ]] || fail "$1 holds what git does not track: ${extra:-nothing}; and lacks what it tracks: ${missing:-nothing}"
}
holds_the_tracked_files "build-package/alliances_$version.tar.xz"
checkout="$work/checkout/alliances"
copy_tree "$checkout"
git init --quiet "$checkout"
# A plain dpkg-buildpackage there leaves its build tree and the package's
# staging directory too, which -S removes first (debian/rules clean).
for dir in build build-test/Testing/Temporary build-portable build-clang build-sanitize build-fuzz build-lint \
    build-bench/bench build-package/alliances build-package-arm64 build-cross-arm64 bench/data \
    "obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)" debian/alliances/usr/bin; do
    mkdir -p "$checkout/$dir"
    echo leftover > "$checkout/$dir/leftover.o"
done
(cd "$checkout" && dpkg-buildpackage -S -us -uc -d > "$work/source.log" 2>&1) ||
    { tail -50 "$work/source.log"; fail "dpkg-buildpackage -S -us -uc -d failed in a checkout with builds"; }
holds_the_tracked_files "$work/checkout/alliances_$version.tar.xz"
# What dpkg-source leaves out is what git ignores (and git's own files):
# a build tree that .gitignore names and debian/source/options does not
# would go into the source package, once built.
sed -n '/^[^#]/{s:^/::; s:/$::; p}' .gitignore | sort > "$work/gitignore"
sed -n 's/^tar-ignore *= *//p' debian/source/options | grep -vx '\.git' | sort > "$work/tar-ignore"
[[ "$(cat "$work/gitignore")" == "$(cat "$work/tar-ignore")" ]] ||
    fail "debian/source/options leaves out $(paste -sd ' ' "$work/tar-ignore") (and .git), but .gitignore ignores $(paste -sd ' ' "$work/gitignore")"
echo "package test: the source package holds the files that git tracks, alone, also when built in a checkout with builds"

# The build's own test run skipped nothing: its Build-Depends bring every
# tool that the suite runs.
log=build-package/alliances/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/Testing/Temporary/LastTest.log
[[ -f "$log" ]] || fail "no $log: the package's build ran no tests"
skipped=$(awk -f tests/skipped.awk "$log")
[[ -z "$skipped" ]] || fail "the package's build skipped tests: $skipped"
echo "package test: the package's build ran the whole suite, skipping nothing"

# Fields and contents.
[[ "$(dpkg-deb -f "$deb" Package)" == alliances ]] || fail "wrong package name"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "no shared-library dependencies computed"
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "$maintainer" ]] || fail "the maintainer is not debian/control's"
dpkg-deb -x "$deb" "$work/root"
files=$(cd "$work/root" && find . -type f | sort | tr '\n' ' ')
wanted="./usr/bin/alliances ./usr/share/doc/alliances/changelog.gz ./usr/share/doc/alliances/copyright "
wanted+="./usr/share/doc/alliances/examples/alliances.txt "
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

# lintian on the whole upload (the source package, the package and its
# debugging symbols), down to the pedantic and experimental tags. The
# package follows the policy of unstable's lintian, which must find
# nothing at all. An older one (Debian 12's, 13's) says that the policy is
# newer than it knows; it asks for the source's Priority field, which
# unstable's lintian calls redundant, as dpkg gives it by default from
# 1.22.13 on (Debian 13; on 12, debian/rules gives it to the binary
# package); and it does not raise every tag that the source's overrides
# name. Those two warnings, and anything below a warning, are let through
# there, and shown; any error, and any other warning, fails on every
# release.
tags=$(lintian_here --fail-on none -I -E --pedantic "$changes" 2> "$work/lintian.log") ||
    { cat "$work/lintian.log"; fail "lintian could not check $changes"; }
if grep -q '^W: [^:]*: newer-standards-version ' <<< "$tags"; then
    tolerated='^([^EW]: |W: [^:]* source: (newer-standards-version |recommended-field \(in section for source\) Priority ))'
    shown=$(grep -E "$tolerated" <<< "$tags" || true)
    tags=$(grep -Ev "$tolerated" <<< "$tags" || true)
    echo "package test: lintian $(lintian --print-version) predates the package's Standards-Version; let through:"
    sed 's/^/package test:   /' <<< "$shown"
fi
[[ -z "$tags" ]] || fail "lintian -I -E --pedantic on $changes: $tags"
echo "package test: lintian -I -E --pedantic reports nothing else on the whole upload"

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
shown=$(lintian_here -I -E --show-overrides "$deb" 2> /dev/null)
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
