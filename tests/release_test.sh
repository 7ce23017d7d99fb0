#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the checks on other Debian releases. For each release given, makes a
# fresh chroot with mmdebstrap from the Debian archive that this machine's
# apt sources name, with the release's updates and security suites where
# the archives serve them, as a system of that release has them, and the
# packages of tests/prerequisites (HACKING.md's prerequisites), copies into
# it a clean clone of the committed HEAD, so that nothing uncommitted or
# untracked can make it pass, and runs the steps below there as root, in
# order, each with its time, stopping at the first that fails and showing
# the end of its output. The releases run side by side and share JOBS; each
# line that one prints starts with its name.
#   tests/release_test.sh [--keep] [--step STEP]... [--mirror URI] RELEASE...
#     --keep        keeps each chroot and its steps' logs, and says where
#                   and how to remove them
#     --step STEP   runs only the steps given (`make lint` or `lint`,
#                   `tests/debian_test.sh` or `debian_test.sh`), in the
#                   order below
#     --mirror URI  the Debian archive to use instead of the apt sources'
#                   (the security archive is still theirs)
#   tests/release_test.sh --enter DIR [COMMAND...]
#                   runs COMMAND (default: bash) in a chroot that --keep
#                   kept, as the steps run, with the JOBS that they had
#                   unless JOBS is given
# As root. A release that the archive does not serve, such as one moved to
# archive.debian.org, is skipped, saying so; a name that is no Debian
# release (by distro-info-data) and is not served either is an error, so
# that a typo cannot pass. Exits 0 when every release was tested and passed
# or skipped, and at least one was tested; 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
# The chroots, some gigabytes with their builds, go in the work directory:
# under /var/tmp unless TMPDIR says otherwise, not /tmp, which may be held
# in memory, as Debian 13's is.
export TMPDIR=${TMPDIR:-/var/tmp}
jobs_given=${JOBS+set}
. tests/sample.sh

steps_known=("make test" "make test-clang" "make sanitize" "make lint" "make package"
             tests/package_test.sh tests/install_test.sh tests/debian_test.sh tests/cross_test.sh)
# What a step runs, where that is more than its name, and the lines of its
# output that are shown when it passes. The cross test installs what it
# needs for the chroot's release first, with the chroot's own apt, and
# registers its emulators with binfmt_misc, which is one for the whole
# machine, under names of its own, each written first to a file in the
# chroot: so this test can remove any that a killed step left.
entries=/root/binfmt-entries
declare -A step_command=([tests/cross_test.sh]="tests/cross_test.sh --install && tests/cross_test.sh --own-entries $entries")
declare -A step_shown=([tests/cross_test.sh]='^cross test: ')
# The lines of a failed step's output that are shown; its whole log is in
# the work directory, which --keep keeps.
shown_lines=40

# The words given, one after another with commas between.
listed() {
    local list
    printf -v list '%s, ' "$@"
    echo "${list%, }"
}

usage() {
    fail "usage: tests/release_test.sh [--keep] [--step STEP]... [--mirror URI] RELEASE... | --enter DIR [COMMAND...]"
}

# Runs COMMAND in mount and PID namespaces of its own: every mount that it
# makes is made there, so this machine never sees one, and the kernel
# undoes them all when the namespace ends, killing whatever is left in it:
# when COMMAND ends, or when the shell that started this is killed.
#   isolated COMMAND...
isolated() {
    setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child -- "$@"
}

# Runs COMMAND as root in the chroot ROOT with JOBS in its environment,
# isolated, with ROOT made the root of its namespace by pivot_root: the
# kernel refuses a chrooted process a user namespace, which reprotest makes.
#   enter ROOT JOBS COMMAND...
enter() {
    isolated bash -c '
set -e
root=$1 jobs=$2
shift 2
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
cd "$root"
pivot_root . .
umount -l .
cd /
exec env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    JOBS="$jobs" "$@"' enter "$@"
}

# The mount points in this machine's namespace at or below DIR.
mounted_under() {
    awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo
}

# Runs the bash SCRIPT with ARGUMENTS in binfmt_misc's directory, where
# its entries are, one set for the whole machine: in a mount namespace of
# its own, where binfmt_misc is mounted if this machine has it not.
#   in_binfmt SCRIPT [ARGUMENTS...]
in_binfmt() {
    isolated bash -c 'set -e
dir=/proc/sys/fs/binfmt_misc
mountpoint -q "$dir" || mount -t binfmt_misc binfmt_misc "$dir"
cd "$dir"
'"$1" in_binfmt "${@:2}"
}

# binfmt_misc's entries and its status, a line each: the name, then the
# lines of its file.
binfmt_entries() {
    in_binfmt 'for name in *; do [[ $name == register ]] || echo "$name: $(paste -sd " " "$name")"; done'
}

# The names that the cross tests of the chroots wrote down for their
# binfmt_misc entries: only names that it gives its own entries.
own='alliances-[0-9a-f]{8}-qemu-[a-z0-9_]+'
written_entries() {
    cat "$work"/*"$entries" 2> /dev/null | grep -xE "$own" || true
}

# Removes those of the binfmt_misc entries written down that are there, as
# a cross test that was killed leaves them, saying which, after WHY.
#   remove_entries WHY
remove_entries() {
    local names left
    mapfile -t names < <(written_entries)
    ((${#names[@]} > 0)) || return 0
    left=$(in_binfmt 'for name; do [[ ! -e "$name" ]] || { echo -1 > "$name"; echo "$name"; }; done' "${names[@]}")
    [[ -z "$left" ]] || echo "release test: $1removed binfmt_misc's entries that a cross test left: ${left//$'\n'/ }" >&2
}

# Removes the work directory, chroots and all, unless --keep asked to keep
# what was made; never while anything is mounted in it, which fails, saying
# so, and never across into another file system.
remove_work() {
    local mounts
    mounts=$(mounted_under "$work")
    if [[ -n "$mounts" ]]; then
        echo "release test: still mounted, so $work is left as it is: $mounts" >&2
        return 1
    fi
    [[ -z "$keep" ]] || ! compgen -G "$work/*.logs" > /dev/null || return 0
    # A process of a namespace that was just killed may still be ending.
    for _ in 1 2 3 4 5; do
        rm -rf --one-file-system "$work" 2> /dev/null && return 0
        sleep 1
    done
    rm -rf --one-file-system "$work"
}

# Removes the binfmt_misc entries that the cross tests left, then fails,
# naming each entry that is not as it was before the first step; another
# run's own entries, which come and go as it runs, are not compared.
restore_binfmt() {
    local names left file line
    remove_entries ""
    mapfile -t names < <(written_entries)
    [[ -f "$work/binfmt.before" ]] || return 0
    binfmt_entries > "$work/binfmt.after"
    for file in before after; do
        while IFS= read -r line; do
            [[ ${line%%: *} =~ ^$own$ && " ${names[*]} " != *" ${line%%: *} "* ]] || echo "$line"
        done < "$work/binfmt.$file" > "$work/binfmt.$file.compared"
    done
    left=$(sort "$work/binfmt.before.compared" "$work/binfmt.after.compared" | uniq -u | sed 's/: .*//' | sort -u)
    [[ -z "$left" ]] || {
        echo "release test: binfmt_misc's entries are not as they were before the test: ${left//$'\n'/ }" >&2
        diff "$work/binfmt.before.compared" "$work/binfmt.after.compared" |
            sed -n 's/^< /  before: /p; s/^> /  after: /p' >&2
        return 1
    }
}

# Stops the releases' runs that have not ended, restores binfmt_misc's
# entries, then removes the work directory.
finish() {
    local status=$? i
    trap - EXIT INT TERM HUP
    for i in "${!runs[@]}"; do
        [[ -f "$work/${tested[i]}.status" ]] || kill -TERM "${runs[i]}" 2> /dev/null || true
    done
    wait
    restore_binfmt || status=1
    remove_work || status=1
    # The guardian's word that it need not clean up, from a subshell, which
    # a guardian that has gone would end with SIGPIPE, and not this script.
    [[ -z "${guard:-}" ]] || (echo finished >&"$guard") 2> /dev/null || true
    exit "$status"
}
keep=
tested=()
runs=()
trap finish EXIT
stopped() {
    echo "release test: stopped by SIG$1: the runs are stopped and their chroots removed${keep:+, unless kept}" >&2
    exit "$2"
}
trap 'stopped INT 130' INT
trap 'stopped TERM 143' TERM
trap 'stopped HUP 129' HUP

[[ $(id -u) -eq 0 ]] || fail "run as root: mmdebstrap makes the chroots as root, and the steps mount in namespaces of their own"

if [[ ${1:-} == --enter ]]; then
    (($# >= 2)) || usage
    [[ -d "$2/etc" && -d "$2/root/alliances" ]] || fail "$2 is not a chroot that --keep kept"
    root=$(realpath "$2")
    shift 2
    (($# > 0)) || set -- bash
    # The steps' JOBS, which the run kept beside the chroot.
    if [[ -z "$jobs_given" && -f "$root.logs/jobs" ]]; then
        jobs=$(cat "$root.logs/jobs")
        [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "$root.logs/jobs holds no number of jobs: $jobs"
    fi
    enter "$root" "$jobs" env TERM="${TERM:-dumb}" "$@"
    exit
fi

mirror=
chosen=()
while (($# > 0)); do
    case $1 in
    --keep) keep=1 ;;
    --step)
        (($# >= 2)) || usage
        found=
        for step in "${steps_known[@]}"; do
            [[ $2 == "$step" || $2 == "${step#make }" || $2 == "${step#tests/}" ]] && found=$step
        done
        [[ -n "$found" ]] || fail "no step $2: the steps are $(listed "${steps_known[@]}")"
        chosen+=("$found")
        shift
        ;;
    --mirror)
        (($# >= 2)) || usage
        mirror=${2%/}
        shift
        ;;
    -*) usage ;;
    *) break ;;
    esac
    shift
done
(($# > 0)) || usage
declare -A wanted
for step in "${chosen[@]}"; do
    wanted[$step]=1
done
steps=()
for step in "${steps_known[@]}"; do
    if ((${#chosen[@]} == 0)) || [[ -n "${wanted[$step]:-}" ]]; then
        steps+=("$step")
    fi
done
needs mmdebstrap:mmdebstrap git:git setpriv:util-linux unshare:util-linux

# A KILL, which no trap sees, would end this script before finish() could
# clean up, leaving the cross tests' binfmt_misc entries on this machine and
# the chroots in the work directory. So a guardian, in a session of its own
# that a signal to this script's process group misses, reads a pipe that
# this script and every process it starts hold open: once they have all
# ended without finish() saying that it is done, it removes those entries,
# and the work directory unless --keep, as finish() would have.
guardian='trap "" PIPE
while IFS= read -r line; do [[ $line != finished ]] || exit 0; done
remove_entries "ended before it cleaned up, so "
if remove_work && [[ ! -e "$work" ]]; then
    echo "release test: ended before it cleaned up, so removed $work" >&2
fi'
# The pipe is a FIFO, not a process substitution, which a plain `wait` may
# wait for; `setsid -f` leaves the job at once, its guardian running.
mkfifo "$work/guardian"
setsid -f bash -c "$(declare -p work entries keep own; declare -f isolated in_binfmt mounted_under written_entries remove_entries remove_work)
$guardian" < "$work/guardian" > /dev/null &
exec {guard}> "$work/guardian"

# The URI of the apt source of this machine that serves SUITE's main
# component (apt reads both forms of sources, one-line and deb822): for its
# own release, Debian's main archive and not a third-party repository; for
# its security suite, the security archive.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
apt_source() {
    local uri
    # Its sources alone, without the lists and the installed packages,
    # which take it seconds to read.
    mkdir -p "$work/lists/partial"
    uri=$(apt-get -o Dir::State::Lists="$work/lists" -o Dir::State::status=/dev/null \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        indextargets --no-release-info --format '$(CREATED_BY) $(RELEASE) $(COMPONENT) $(REPO_URI)' |
        awk -v release="$1" '$1 == "Packages" && $2 == release && $3 == "main" { print $4; exit }')
    echo "${uri%/}"
}
if [[ -z "$mirror" ]]; then
    [[ -n "$codename" ]] || fail "/etc/os-release names no release: give the archive with --mirror URI"
    mirror=$(apt_source "$codename")
    [[ -n "$mirror" ]] || fail "no apt source serves $codename's main component: give the archive with --mirror URI"
fi
echo "release test: the archive: $mirror"
security=
[[ -z "$codename" ]] || security=$(apt_source "$codename-security")
if [[ -n "$security" ]]; then
    echo "release test: the security archive: $security"
else
    echo "release test: no apt source of this machine serves ${codename:-its release}-security, so the chroots get no security suite"
fi

# The first FIELD of the Release file FILE.
field() {
    sed -n "s/^$1: //p" "$2" | head -n 1
}
# Fetches the Release file of SUITE from the archive URI into FILE: status
# 0 where the archive serves SUITE, 1 where it does not; anything else
# fails.
#   fetch_release URI SUITE FILE
fetch_release() {
    local file
    for file in InRelease Release; do
        if /usr/lib/apt/apt-helper download-file "$1/dists/$2/$file" "$3" > "$work/fetch.log" 2>&1; then
            return 0
        fi
        grep -q ' 404 ' "$work/fetch.log" || fail "$2: cannot fetch its $file from $1: $(cat "$work/fetch.log")"
    done
    return 1
}
# Status 0 where the Release file FILE of SUITE has expired and is accepted
# all the same, 1 where it has not expired; fails where it has and is not
# accepted. Debian signs the Release of unstable and of testing, and of
# every updates and security suite, for a week at a time, and an archive
# that is a snapshot, as one that a machine is pinned to may be, serves it
# expired: one valid for a week from its date is accepted so, saying so.
# Any other that has expired is an error.
#   expired SUITE FILE
expired() {
    local valid issued
    valid=$(field Valid-Until "$2")
    [[ -n "$valid" ]] && (($(date -d "$valid" +%s) < $(date +%s))) || return 1
    issued=$(field Date "$2")
    (($(date -d "$valid" +%s) - $(date -d "$issued" +%s) <= 7 * 86400)) ||
        fail "$1: the archive's Release expired on $valid: only one valid for a week from its date, as testing's and unstable's, is accepted expired"
    echo "release test: $1: the archive's Release expired on $valid, as a snapshot's does: accepted, as it is valid for a week only"
}
# What the archive says of each release, before anything is made, so that
# a typo fails at once; and the release's updates and security suites,
# where the archives serve them, which a system of that release has too.
declare -A apt_options sources
skipped=()
known=" stable testing unstable oldstable oldoldstable "
[[ ! -f /usr/share/distro-info/debian.csv ]] ||
    known+=$(cut -d, -f3 /usr/share/distro-info/debian.csv | tail -n +2 | tr '\n' ' ')
for suite in "$@"; do
    [[ " ${tested[*]} ${skipped[*]} " != *" $suite "* ]] || fail "$suite is given twice"
    [[ "$suite" =~ ^[a-z][a-z0-9.-]*$ ]] || fail "$suite is not the name of a release"
    if ! fetch_release "$mirror" "$suite" "$work/$suite.Release"; then
        [[ "$known" == *" $suite "* ]] ||
            fail "$suite is no Debian release that distro-info-data knows, and $mirror does not serve it"
        echo "release test: $suite: skipped, as $mirror does not serve it"
        skipped+=("$suite")
        continue
    fi
    expire=
    ! expired "$suite" "$work/$suite.Release" || expire=1
    name=$(field Codename "$work/$suite.Release")
    name=${name:-$suite}
    names=("$suite")
    sources[$suite]="deb $mirror $suite main"
    for pair in "$mirror $name-updates" ${security:+"$security $name-security"}; do
        read -r uri extra <<< "$pair"
        fetch_release "$uri" "$extra" "$work/$extra.Release" || continue
        ! expired "$extra" "$work/$extra.Release" || expire=1
        names+=("$extra")
        sources[$suite]+=$'\n'"deb $uri $extra main"
    done
    [[ -z "$expire" ]] || apt_options[$suite]='Acquire::Check-Valid-Until "false"'
    echo "release test: $suite: from $(listed "${names[@]}")"
    tested+=("$suite")
done
((${#tested[@]} > 0)) || fail "nothing to test: $mirror serves none of $*"

# The commit tested: a clone of HEAD, made once for all the releases.
head=$(git -c safe.directory='*' rev-parse --verify HEAD) || fail "no commit to test"
[[ -z $(git -c safe.directory='*' status --porcelain) ]] ||
    echo "release test: uncommitted changes and untracked files are not tested, only the commit"
git -c safe.directory='*' clone --quiet --no-checkout --no-hardlinks . "$work/tree"
git -C "$work/tree" checkout --quiet --detach "$head"
[[ -f "$work/tree/tests/prerequisites" ]] || fail "the commit $head has no tests/prerequisites"
packages=$(awk '{ sub(/#.*/, "") } NF { print $1 }' "$work/tree/tests/prerequisites" | paste -sd,)
echo "release test: testing $(git -C "$work/tree" log -1 --format='%h %s') on ${tested[*]}: $(listed "${steps[@]}")"
# binfmt_misc's entries before any step, for the end to compare with, where
# a step registers some of its own.
[[ " ${steps[*]} " != *" tests/cross_test.sh "* ]] || binfmt_entries > "$work/binfmt.before"

# The one child of a release's run, which a TERM stops at once; its status.
child=
run() {
    local status=0
    "$@" &
    child=$!
    wait "$child" || status=$?
    child=
    return "$status"
}
stop() {
    if [[ -n "$child" ]]; then
        kill -KILL "$child" 2> /dev/null || true
        wait "$child" 2> /dev/null || true
    fi
    exit 143
}

# Makes SUITE's chroot and runs the steps in it with JOBS jobs.
test_suite() {
    local suite=$1 jobs=$2 root="$work/$1" logs="$work/$1.logs" start=$SECONDS started step log status
    local options=() lines
    [[ -z "${apt_options[$suite]:-}" ]] || options=(--aptopt="${apt_options[$suite]}")
    mapfile -t lines <<< "${sources[$suite]}"
    mkdir "$logs"
    # For --enter, which gives a command the steps' JOBS.
    echo "$jobs" > "$logs/jobs"
    echo "making the chroot, with $jobs jobs for the steps"
    # mmdebstrap mounts in the chroot as it installs: isolated, so that
    # none is this machine's, even when it is killed; and its temporary
    # files go in the work directory, to go with it then too.
    if ! TMPDIR=$work run isolated mmdebstrap --mode=root --variant=apt --format=directory --include="$packages" "${options[@]}" \
        "$suite" "$root" "${lines[@]}" > "$logs/mmdebstrap.log" 2>&1; then
        tail -n "$shown_lines" "$logs/mmdebstrap.log" | sed 's/^/| /'
        echo "mmdebstrap failed"
        return 1
    fi
    # /etc/mtab, which a system of the release has (from systemd), and
    # fusermount reads, as reprotest's build as another user runs it.
    [[ -e "$root/etc/mtab" || -L "$root/etc/mtab" ]] || ln -s ../proc/self/mounts "$root/etc/mtab"
    cp -a "$work/tree" "$root/root/alliances" || { echo "cannot copy the clone into the chroot"; return 1; }
    echo "made the chroot in $((SECONDS - start)) s"
    for step in "${steps[@]}"; do
        log="$logs/${step//[ \/]/_}.log"
        started=$SECONDS
        status=0
        run enter "$root" "$jobs" bash -c "cd /root/alliances && ${step_command[$step]:-$step}" > "$log" 2>&1 || status=$?
        if ((status != 0)); then
            echo "$step failed with exit status $status after $((SECONDS - started)) s; the end of its output:"
            tail -n "$shown_lines" "$log" | sed 's/^/| /'
            return 1
        fi
        [[ -z "${step_shown[$step]:-}" ]] || grep -e "${step_shown[$step]}" "$log" | sed 's/^/| /' || true
        echo "$step passed in $((SECONDS - started)) s"
    done
    echo "every step passed, in $((SECONDS - start)) s in all"
}

# The releases side by side, JOBS shared among them.
for i in "${!tested[@]}"; do
    suite=${tested[i]}
    share=$((jobs / ${#tested[@]} + (i < jobs % ${#tested[@]} ? 1 : 0)))
    (
        trap stop TERM
        status=0
        test_suite "$suite" "$((share > 0 ? share : 1))" || status=$?
        [[ -z "$keep" || ! -d "$work/$suite" ]] ||
            echo "kept the chroot in $work/$suite (tests/release_test.sh --enter $work/$suite enters it)" \
                "and the steps' logs in $work/$suite.logs"
        echo "$status" > "$work/$suite.status"
    ) 2>&1 | sed -u "s/^/release test: $suite: /" &
    # The job's first process: the run, not the prefixing.
    runs+=("$(jobs -p %%)")
done
wait
[[ -z "$keep" ]] || ! compgen -G "$work/*.logs" > /dev/null ||
    echo "release test: kept $work, $(du -sh --one-file-system "$work" | cut -f1) in all; remove it with: rm -rf --one-file-system $work"

failed=()
for suite in "${tested[@]}"; do
    [[ $(cat "$work/$suite.status" 2> /dev/null) == 0 ]] || failed+=("$suite")
done
summary="release test: passed: $((${#tested[@]} - ${#failed[@]})) of ${#tested[@]}"
((${#skipped[@]} == 0)) || summary+="; skipped, not in the archive: ${skipped[*]}"
((${#failed[@]} == 0)) || fail "${summary#release test: }; failed: ${failed[*]}"
echo "$summary"
