#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that `make install` refuses a tree that `make` has not built, and
# builds nothing there; then installs the program with `make install` into
# throwaway places, by PREFIX and by DESTDIR, runs the installed copy on a
# small listing, and removes it with `make uninstall`, which must leave
# nothing of it and nothing else gone. As root, it also builds a copy of the
# tree as the user nobody, in a path with a space, installs from it as root
# the way `sudo make install` does, and checks that the user can still build
# and run there.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh
needs cmake:cmake groff:groff-base

# A fresh clone: the install must stop before it configures or builds
# anything, which as root would leave root's files in the user's tree.
copy_tree "$work/fresh"
if (cd "$work/fresh" && make install PREFIX="$work/refused" > "$work/refused.log" 2>&1); then
    fail "make install on a tree that make has not built went ahead: $(cat "$work/refused.log")"
fi
grep -q 'run make first' "$work/refused.log" || fail "make install on an unbuilt tree does not say to run make: $(cat "$work/refused.log")"
[[ ! -e "$work/fresh/build" && ! -e "$work/refused" ]] ||
    fail "make install on an unbuilt tree left $(ls -d "$work/fresh/build" "$work/refused" 2> /dev/null)"
echo "install test: make install on a tree that make has not built stops, says to run make, and builds nothing"

make build > /dev/null
# The files of an install, under DESTDIR and PREFIX.
installed_files=(bin/alliances share/man/man1/alliances.1)
# PREFIX, then DESTDIR: each install goes to a place of its own, one with a
# space in its path. Beside each stands a file that is not the program's.
places=("$work/a prefix|" "$work/usr|$work/stage")
for place in "${places[@]}"; do
    IFS='|' read -r prefix destdir <<< "$place"
    mkdir -p "$destdir$prefix/bin"
    echo other > "$destdir$prefix/bin/other"
    make install PREFIX="$prefix" DESTDIR="$destdir" > /dev/null
    lists_the_sample "$destdir$prefix/bin/alliances"
    renders_cleanly "$destdir$prefix/share/man/man1/alliances.1"
done
# Each uninstall names and removes its own install's files alone: the
# other file stays, and so does the next install, under another prefix.
for i in "${!places[@]}"; do
    IFS='|' read -r prefix destdir <<< "${places[i]}"
    shown=$(make uninstall PREFIX="$prefix" DESTDIR="$destdir") || fail "make uninstall failed: $shown"
    for file in "${installed_files[@]}"; do
        [[ "$shown" == *"removed $destdir$prefix/$file"* ]] || fail "make uninstall did not say it removed $file: $shown"
    done
    left=$(cd "$destdir$prefix" && find . ! -type d)
    [[ "$left" == ./bin/other ]] || fail "make uninstall PREFIX=$prefix DESTDIR=$destdir left: $left"
    for later in "${places[@]:i+1}"; do
        IFS='|' read -r prefix destdir <<< "$later"
        for file in "${installed_files[@]}"; do
            [[ -f "$destdir$prefix/$file" ]] || fail "make uninstall of another prefix removed $destdir$prefix/$file"
        done
    done
done
IFS='|' read -r prefix destdir <<< "${places[0]}"
shown=$(make uninstall PREFIX="$prefix" DESTDIR="$destdir")
[[ "$shown" == *nothing* ]] || fail "make uninstall with nothing installed said: $shown"
echo "install test: make install and make uninstall, by PREFIX and by DESTDIR, leave nothing behind and remove nothing else"

if [[ $(id -u) -ne 0 ]]; then
    echo "install test: not run as root, so a root install over a user's build is not tried"
    exit 0
fi
chmod 755 "$work"
tree="$work/user tree"
copy_tree "$tree"
chown -R nobody: "$tree"
# The user's environment is a fresh one, but for the number of jobs.
as_user() {
    (cd "$tree" && setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --reset-env env JOBS="$jobs" "$@")
}
as_user make build > "$work/user-build.log" 2>&1 || { tail -20 "$work/user-build.log"; fail "nobody cannot build"; }
(cd "$tree" && make install PREFIX="$work/root-prefix" > "$work/root-install.log" 2>&1) ||
    { tail -20 "$work/root-install.log"; fail "root cannot install from the user's build"; }
lists_the_sample "$work/root-prefix/bin/alliances"
(cd "$tree" && make uninstall PREFIX="$work/root-prefix" > "$work/root-uninstall.log" 2>&1) ||
    { tail -20 "$work/root-uninstall.log"; fail "root cannot uninstall from the user's build"; }
owned=$(cd "$tree" && find . -user root)
[[ -z "$owned" ]] || fail "the install and uninstall left files of root's in the user's tree: $owned"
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
