#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the program with `make install` into a throwaway prefix and runs
# the installed copy on a small listing. As root, it also builds a copy of
# the tree as the user nobody, in a path with a space, installs from it as
# root the way `sudo make install` does, and checks that the user can still
# build and run there.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh

make install PREFIX="$work/prefix" > /dev/null
[[ -x "$work/prefix/bin/alliances" ]] || fail "make install left no bin/alliances"
[[ -f "$work/prefix/share/man/man1/alliances.1" ]] || fail "make install left no share/man/man1/alliances.1"
lists_the_sample "$work/prefix/bin/alliances"
renders_cleanly "$work/prefix/share/man/man1/alliances.1"
echo "install test: make install PREFIX=DIR works"

if [[ $(id -u) -ne 0 ]]; then
    echo "install test: not run as root, so a root install over a user's build is not tried"
    exit 0
fi
chmod 755 "$work"
tree="$work/user tree"
copy_tree "$tree"
chown -R nobody: "$tree"
as_user() {
    (cd "$tree" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --reset-env "$@")
}
as_user make build > "$work/user-build.log" 2>&1 || { tail -20 "$work/user-build.log"; fail "nobody cannot build"; }
(cd "$tree" && make install PREFIX="$work/root-prefix" > "$work/root-install.log" 2>&1) ||
    { tail -20 "$work/root-install.log"; fail "root cannot install from the user's build"; }
lists_the_sample "$work/root-prefix/bin/alliances"
owned=$(cd "$tree" && find build -user root)
[[ -z "$owned" ]] || fail "the install left files of root's in the user's build: $owned"
# The user's own install after root's, such as into a prefix of theirs.
mkdir "$work/user prefix"
chown nobody: "$work/user prefix"
as_user make install PREFIX="$work/user prefix" > "$work/user-install.log" 2>&1 ||
    { tail -20 "$work/user-install.log"; fail "nobody cannot install after root's install"; }
touch "$tree/src/main.cpp"
as_user make build > "$work/user-rebuild.log" 2>&1 ||
    { tail -20 "$work/user-rebuild.log"; fail "nobody cannot build again after root's install"; }
shown=$(as_user make --no-print-directory run 2> /dev/null) || fail "make run fails in a path with a space"
# After the build's own lines, the banner and the sample's pairs, with no
# echo of the command that listed them.
[[ "$shown" == *$'\nCorveth Alliance Problem - Start\n{ 1 , 2 },  \n'* && "$shown" != *"cd examples"* ]] ||
    fail "make run in a path with a space showed: $shown"
echo "install test: root's install leaves the user's build tree, in a path with a space, the user's"
