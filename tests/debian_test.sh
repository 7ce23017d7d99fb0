#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks that Debian runs on a package: its autopkgtest (debian/tests)
# against the installed .deb, with the null virtualisation server, which
# installs it on this machine; then reprotest, which builds the package
# twice under every variation that this machine's tools allow, the second
# time as another user where sudo lets reprotest, and compares.
# As root, with the package not installed before: autopkgtest replaces it,
# and it is removed again at the end.
#   tests/debian_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh
# make package's tools, and those of the checks, reprotest's variations too.
needs cmake:cmake dpkg-buildpackage:dpkg-dev dh:debhelper autopkgtest:autopkgtest reprotest:reprotest \
    disorderfs:disorderfs faketime:faketime diffoscope:diffoscope-minimal sudo:sudo unshare:util-linux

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

# The first build runs on $jobs cores, the second on more where there are
# more; parallel= keeps both at $jobs jobs, as reprotest passes
# DEB_BUILD_OPTIONS on.
[[ " ${DEB_BUILD_OPTIONS:-} " == *" parallel="* ]] ||
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
# user_group: the second build runs as nobody:nogroup, which every Debian
# system has, through sudo, and so must domain_host's change of the host's
# name. That build, and its disorderfs, which it mounts as nobody, need:
# - /dev/fuse open to every user, as fuse's udev rule leaves it on a Debian
#   system, where a machine without udev (a container, a chroot) may have
#   it root's alone: so reprotest runs in a mount namespace of its own,
#   with /dev/fuse a node of the same device open to all there, and this
#   machine's left as it is;
# - the first build's .buildinfo and .changes gone from beside the tree:
#   root's, in a directory with the sticky bit, the second build cannot
#   replace them (--testbed-build-pre runs as root before each build).
# reprotest makes each of those calls as `sudo -h localhost`, which a sudo
# with the fix for CVE-2025-32462 refuses, as Debian 12's does from
# 1.9.13p3-1+deb12u2 on: there user_group is left out, saying why.
if sudo -h localhost true 2> "$work/sudo.log"; then
    variations=user_group.available+=nobody:nogroup,domain_host.use_sudo=1
    varied="every variation, the second as nobody:nogroup,"
else
    variations=-user_group
    varied="every variation but user_group, which this sudo cannot give ($(head -n 1 "$work/sudo.log")),"
fi
mkdir "$work/fuse"
unshare --mount --propagation private -- bash -c '
set -e
fuse=$1
shift
if [[ -c /dev/fuse ]]; then
    mount -t tmpfs -o mode=700 tmpfs "$fuse"
    mknod -m 666 "$fuse/fuse" c "$((0x$(stat -c %t /dev/fuse)))" "$((0x$(stat -c %T /dev/fuse)))"
    mount --bind "$fuse/fuse" /dev/fuse
fi
exec "$@"' debian_test "$work/fuse" \
    reprotest --min-cpus="$jobs" --vary="$variations" \
    --testbed-build-pre 'rm -f ../*.buildinfo ../*.changes' "$work/alliances" -- null > "$work/reprotest.log" 2>&1 ||
    { tail -80 "$work/reprotest.log"; fail "reprotest: the builds differ, or one failed"; }
echo "debian test: reprotest: two builds under $varied are identical"
