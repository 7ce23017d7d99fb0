#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks that Debian runs on a package: its autopkgtest (debian/tests)
# against the installed .deb, with the null virtualisation server, which
# installs it on this machine; then reprotest, which builds the package
# twice under every variation that this machine can apply, and compares.
# As root, with the package not installed before: autopkgtest replaces it,
# and it is removed again at the end.
#   tests/debian_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh
# make package's tools, and those of the checks, reprotest's variations too.
needs cmake:cmake dpkg-buildpackage:dpkg-dev dh:debhelper autopkgtest:autopkgtest reprotest:reprotest \
    disorderfs:disorderfs faketime:faketime diffoscope:diffoscope-minimal

[[ $(id -u) -eq 0 ]] || fail "run as root: autopkgtest's null server installs the package on this machine"
! installed alliances ||
    fail "alliances is installed already: remove it first, as autopkgtest would replace it and this removes it"

# Both tools copy the tree that they are given: a clean one, without builds.
copy_tree "$work/alliances"
DEB_BUILD_OPTIONS=nocheck make package > "$work/package.log" 2>&1 ||
    { tail -50 "$work/package.log"; fail "make package failed"; }
deb=build-package/alliances_$(dpkg-parsechangelog -S Version)_$(dpkg --print-architecture).deb

status=0
autopkgtest "$deb" "$work/alliances" -- null > "$work/autopkgtest.log" 2>&1 || status=$?
dpkg --purge alliances > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge alliances failed"; }
# Exit status 0 only when every test ran and passed.
((status == 0)) || { tail -60 "$work/autopkgtest.log"; fail "autopkgtest exited with status $status"; }
sed -n '/@@@ summary$/,$p' "$work/autopkgtest.log" | grep -E '^[a-z0-9-]+ +[A-Z]+' | sed 's/^/debian test: autopkgtest: /'

# user_group cannot be varied here: reprotest runs the second build through
# `sudo -h localhost`, which Debian 12's sudo refuses. The first build runs
# on $jobs cores, the second on more where there are more; parallel= keeps
# both at $jobs jobs, as reprotest passes DEB_BUILD_OPTIONS on.
[[ " ${DEB_BUILD_OPTIONS:-} " == *" parallel="* ]] ||
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
reprotest --min-cpus="$jobs" --vary=-user_group "$work/alliances" -- null > "$work/reprotest.log" 2>&1 ||
    { tail -80 "$work/reprotest.log"; fail "reprotest: the builds differ, or one failed"; }
echo "debian test: reprotest: two builds under every variation but user_group are identical"
