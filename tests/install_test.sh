#!/usr/bin/env bash
# Installs the program with `make install` and from its .deb into throwaway
# roots, and runs each installed copy on a small listing.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
printf '1 2\n-3 +4\n' > "$work/run/alliances.txt"
# $(...) drops the last line feed.
expected=$'Corveth Alliance Problem - Start\n{ 1 , 2 },  \n{ -3 , 4 },  '

fail() {
    echo "install test: $*" >&2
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

# From source.
make install PREFIX="$work/prefix" > /dev/null
[[ -x "$work/prefix/bin/alliances" ]] || fail "make install left no bin/alliances"
[[ -f "$work/prefix/share/man/man1/alliances.1" ]] || fail "make install left no share/man/man1/alliances.1"
lists_the_sample "$work/prefix/bin/alliances"
renders_cleanly "$work/prefix/share/man/man1/alliances.1"
echo "install test: make install PREFIX=DIR works"

# From the package.
make package > /dev/null
debs=(build-package/alliances_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
[[ "$(dpkg-deb -f "$deb" Package)" == alliances ]] || fail "wrong package name"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no shared-library dependencies computed"
[[ -n "$(dpkg-deb -f "$deb" Maintainer)" && -n "$(dpkg-deb -f "$deb" Description)" ]] || fail "no maintainer or description"
dpkg-deb -x "$deb" "$work/root"
files=$(cd "$work/root" && find . -type f | sort | tr '\n' ' ')
[[ "$files" == "./usr/bin/alliances ./usr/share/man/man1/alliances.1.gz " ]] || fail "package holds: $files"
lists_the_sample "$work/root/usr/bin/alliances"
gzip -dc "$work/root/usr/share/man/man1/alliances.1.gz" > "$work/alliances.1"
renders_cleanly "$work/alliances.1"
echo "install test: $(basename "$deb") installs and runs"
