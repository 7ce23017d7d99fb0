#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the program and the whole GoogleTest suite for the Debian
# architectures of tests/architectures with Debian's cross compilers, and
# runs the suite there: natively where the list names no emulator, under
# qemu-user through binfmt_misc elsewhere. By default it takes each
# architecture of the list that this machine's Debian release (or the
# chroot's) has, as its Release file names them. Where the archive has no
# libgtest-dev for an architecture, GoogleTest is cross-built first from the
# sources of Debian's googletest. Checks that each program needs nothing at
# run time but the C library, that it makes the write call as the list
# says, that it lists the examples as this machine's build does, and where
# it runs natively that it allocates nothing. Then cross-builds the Debian
# package for each, with its tests, where that architecture's C library
# installs beside the host's, and checks it with lintian.
#   tests/cross_test.sh [--own-entries FILE] [ARCH...]
#                                   (default: each one of the list that the
#                                    release has; needs root to register the
#                                    emulators. With --own-entries, in a
#                                    chroot say, the emulators are
#                                    registered under names of this run's
#                                    own, each written to FILE before it is
#                                    made, and removed again at the end)
#   tests/cross_test.sh --install [ARCH...]
#                                   (as root: installs what the cross test
#                                    needs for ARCH, by default for each one
#                                    that the release has, where the archive
#                                    has it, and says what it has not)
#   tests/cross_test.sh --register ARCH...
#                                   (as root: only registers the emulators
#                                    that ARCH's programs run under, as a
#                                    `make package ARCH=...` of one's own
#                                    needs, and builds nothing but a probe)
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh
. tests/architectures.sh

read_architectures || exit 1
mode=run own_entries=
case ${1:-} in
--register)
    mode=register
    shift
    (($# > 0)) || fail "--register needs an architecture (known: ${architectures[*]})"
    ;;
--install)
    mode=install
    shift
    ;;
--own-entries)
    (($# >= 2)) || fail "--own-entries needs the file to write the entries' names to"
    own_entries=$2
    shift 2
    ;;
esac
arches=("$@")
start=$SECONDS
for arch in "${arches[@]}"; do
    [[ -n "${arch_triplet[$arch]:-}" ]] || fail "unknown architecture $arch (known: ${architectures[*]})"
done

# The codename and the Architectures field of the Release file of this
# machine's Debian release, as apt last fetched it: that of the apt source
# of Debian's main component, but for suites such as -updates and -security
# (whose Release may name fewer) and backports; where the sources name more
# than one release, the one of /etc/os-release, or else sid (unstable's
# os-release names testing's codename). In release_name and release_arches.
release_architectures() {
    local codename list release metakey file=
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    list=$(apt-get indextargets --format '$(CODENAME) $(METAKEY) $(FILENAME)' \
        'Created-By: Packages' 'Origin: Debian' 'Label: Debian' 'Component: main' |
        awk '$1 != "" && $1 !~ /-/ && !seen[$1]++')
    if [[ $(wc -l <<< "$list") -gt 1 ]]; then
        list=$(awk -v codename="$codename" '$1 == codename { own = $0 } $1 == "sid" { sid = $0 } END { print own ? own : sid }' <<< "$list")
    fi
    read -r release metakey file <<< "$list"
    [[ -n "$file" ]] ||
        fail "apt has fetched no Release file of a Debian release here: run apt-get update (tests/cross_test.sh --install does)"
    # The lists are named after their URIs: the Release's after its suite.
    file=${file%"_${metakey//\//_}"*}
    for file in "${file}_InRelease" "${file}_Release"; do
        if [[ -f "$file" ]]; then
            release_name=$release
            release_arches=" $(sed -n 's/^Architectures: //p' "$file" | head -n 1) "
            return 0
        fi
    done
    fail "apt has fetched no Release file of $release here: run apt-get update (tests/cross_test.sh --install does)"
}

# The version of PACKAGE (NAME or NAME:ARCH) that the archive would
# install, or nothing where it has none.
archive_version() {
    apt-cache policy "$1" 2> /dev/null | awk '/Candidate:/ && $2 != "(none)" { print $2 }'
}
host_libc=$(dpkg-query -W -f='${Version}' "libc6:$(dpkg --print-architecture)")

# Why libc6:ARCH is not there, where its archive version is VERSION (empty
# for none): it installs beside the host's only in the same version, a
# security update may reach some architectures later than others, and an
# architecture that is not one of the release's has none.
#   libc_missing ARCH VERSION
libc_missing() {
    if [[ -z "$2" ]]; then
        echo "the archive has no libc6:$1"
    elif [[ "$2" != "$host_libc" ]]; then
        echo "the archive has libc6:$1 only in version $2, not the host's $host_libc, beside which it installs only in the same version"
    else
        echo "libc6:$1 is not installed, though the archive has the host's version (tests/cross_test.sh --install" \
            "installs it, or says why it cannot)"
    fi
}

# Each architecture of the list that the release has, where none is named;
# the others in left_out.
left_out=()
default_architectures() {
    local arch
    for arch in "${architectures[@]}"; do
        if [[ $release_arches == *" $arch "* ]]; then
            arches+=("$arch")
        else
            left_out+=("$arch")
        fi
    done
    ((${#arches[@]} > 0)) || fail "$release_name's Release names none of the architectures of tests/architectures"
}

# Installs those of the packages given that are not installed, showing
# apt's output; where that fails, its errors are in apt_errors.
apt_install() {
    local package missing=()
    for package in "$@"; do
        installed "$package" || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" 2>&1 |
        tee "$work/apt.log" && return 0
    apt_errors=$(grep -m 1 '^E: ' "$work/apt.log")
    return 1
}

# Installs what the cross test needs for the architectures chosen, each
# package where the archive has it, and says what it has not and what the
# cross test therefore leaves out. Only the architectures that the release
# has are added to dpkg's, as the archive has no packages of the others.
# Each architecture's GoogleTest and C library are installed on their own,
# so that one that the archive lists but cannot serve leaves out only that.
install_packages() {
    local arch added= compiler libc libraries common=(qemu-user googletest libc6-i386 lib32stdc++6)
    for arch in "${arches[@]}"; do
        if [[ $release_arches == *" $arch "* ]] && ! dpkg --print-foreign-architectures | grep -qxF "$arch"; then
            dpkg --add-architecture "$arch"
            added=1
        fi
    done
    [[ -z "$added" ]] || apt-get update
    for arch in "${arches[@]}"; do
        compiler=${arch_compiler[$arch]}
        if [[ -n $(archive_version "$compiler") ]]; then
            common+=("$compiler")
        else
            echo "cross test: $arch: the archive has no $compiler: nothing is built for it"
        fi
    done
    apt_install "${common[@]}" || fail "could not install ${common[*]}: $apt_errors"
    for arch in "${arches[@]}"; do
        installed "${arch_compiler[$arch]}" || continue
        if [[ $release_arches != *" $arch "* ]]; then
            echo "cross test: $arch: $release_name's Release does not name it, so the archive has none of its" \
                "libraries: GoogleTest is built from source for it, and no package"
            continue
        fi
        if [[ -z $(archive_version "libgtest-dev:$arch") ]]; then
            echo "cross test: $arch: the archive has no libgtest-dev:$arch: GoogleTest is built from source for it"
        elif ! apt_install "libgtest-dev:$arch"; then
            echo "cross test: $arch: libgtest-dev:$arch could not be installed ($apt_errors): GoogleTest is built" \
                "from source for it"
        fi
        libc=$(archive_version "libc6:$arch")
        if [[ "$libc" != "$host_libc" ]]; then
            echo "cross test: $arch: $(libc_missing "$arch" "$libc"): no package is built for it"
            continue
        fi
        # valgrind, which the cross test runs on the programs of an
        # architecture that this machine runs natively, needs the C
        # library's debugging symbols, of the same version.
        libraries=("libc6:$arch")
        [[ -n "${arch_qemu[$arch]}" ]] || libraries+=("libc6-dbg:$arch")
        apt_install "${libraries[@]}" ||
            echo "cross test: $arch: ${libraries[*]} could not be installed ($apt_errors): no package is built for it"
    done
    echo "cross test: installed what the cross test needs for ${arches[*]}"
}

named=$#
if [[ $mode == install ]]; then
    [[ $(id -u) -eq 0 ]] || fail "--install needs root: it adds architectures and installs packages"
    apt-get update
    release_architectures
    ((named > 0)) || default_architectures
    install_packages
    exit 0
fi
# Said by the test alone, which leaves them out, and not by --install too,
# which is run before it.
if ((named == 0)); then
    release_architectures
    default_architectures
    ((${#left_out[@]} == 0)) ||
        echo "cross test: ${left_out[*]} left out, as $release_name's Release does not name them" \
            "(tests/cross_test.sh ARCH takes one all the same)"
fi

# The builds', checks' and packages' tools; each architecture's emulator and
# cross compiler are named where they are used, and runtime_test.sh names
# its own.
[[ $mode == register ]] ||
    needs cmake:cmake readelf:binutils file:file lintian:lintian dpkg-parsechangelog:dpkg-dev \
        dpkg-buildpackage:dpkg-dev dh:debhelper

# Sets the environment that ARCH's programs run in: under qemu-user, the
# cross toolchain's own C library, not a multiarch one of another version,
# as a mix of the two hangs every thread.
emulate() {
    local t=${arch_triplet[$1]}
    if [[ -n "${arch_qemu[$1]}" ]]; then
        export QEMU_LD_PREFIX=/usr/$t QEMU_SET_ENV=LD_LIBRARY_PATH=/usr/$t/lib
    else
        unset QEMU_LD_PREFIX QEMU_SET_ENV
    fi
}

# Builds ARCH's probe, a program that exits 0 when given the one argument
# "probe", and checks its ELF class, byte order and machine against the
# list's before binfmt_misc is told to run ARCH's programs by them: a wrong
# number there catches other programs or none.
probe() {
    local arch=$1 t=${arch_triplet[$1]} byte listed made number
    command -v "$t-g++" > /dev/null || fail "$arch: no $t-g++: install Debian's ${arch_compiler[$arch]}"
    "$t-g++" -x c++ -static-libstdc++ -static-libgcc -o "$work/probe-$arch" - << 'EOF' ||
#include <cstring>
#include <unistd.h>
// Given "wait", it says that it has started, then waits for the end of its
// input, so that what runs it can be seen meanwhile.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
        char byte;
        if (write(1, "started\n", 8) != 8) return 1;
        while (read(0, &byte, 1) > 0) {}
        return 0;
    }
    return argc == 2 && std::strcmp(argv[1], "probe") == 0 ? 0 : 1;
}
EOF
        fail "$arch: $t-g++ cannot build a program"
    read -r -a byte <<< "$(od -An -tx1 -v -w20 -N20 "$work/probe-$arch")"
    listed="class ${arch_class[$arch]}, byte order ${arch_order[$arch]}, machine ${arch_machine[$arch]}"
    if [[ ${byte[5]} == 01 ]]; then
        number=${byte[19]}${byte[18]}
    else
        number=${byte[18]}${byte[19]}
    fi
    made="class ${byte[4]#0}, byte order ${byte[5]#0}, machine $(printf '%x' "$((16#$number))")"
    [[ "$made" == "$listed" ]] ||
        fail "tests/architectures:${arch_line[$arch]}: $arch: ELF $listed, but $t-g++ makes $made (machine numbers in hexadecimal)"
}

# With --own-entries, the names of this run's binfmt_misc entries start
# with this, unlike any other run's, which may be registering at the same
# time, in another chroot.
own_prefix=alliances-$(printf '%08x' "$SRANDOM")-qemu-
binfmt=/proc/sys/fs/binfmt_misc

# Removes the binfmt_misc entries that this run made with --own-entries.
forget_entries() {
    local name removed=()
    [[ -f "$own_entries" ]] || return 0
    while read -r name; do
        if [[ $name == "$own_prefix"* && -e "$binfmt/$name" ]]; then
            echo -1 > "$binfmt/$name"
            removed+=("$name")
        fi
    done < "$own_entries"
    ((${#removed[@]} == 0)) || echo "cross test: binfmt_misc's entries of this run removed: ${removed[*]}"
}
if [[ -n "$own_entries" ]]; then
    : >> "$own_entries" || fail "--own-entries: cannot write to $own_entries"
    trap 'forget_entries; rm -rf "$work"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
fi

# The tests start the program as a child, which CMake's emulator setting
# does not reach: the kernel must run foreign binaries itself. So ARCH's
# emulator is registered with binfmt_misc, unless ARCH runs here natively or
# it is registered already. Magic and mask as qemu's own registration script
# gives them: the ELF identification but its OS ABI byte, an executable or a
# position-independent one (e_type 2 or 3), and the machine, in the byte
# order of ARCH's programs. Then ARCH's probe must run. An entry that was
# there already and is not this one stops the script where the probe does
# not run, as one left by a wrong machine number would otherwise stay and
# fail every run; one that runs it, such as Debian's qemu-user-binfmt
# registers, is kept.
# With --own-entries, the entry is this run's own, whatever else is there:
# the kernel tries the last one registered first, and opens the
# interpreter of one without the F flag in the root of the process that
# starts the program, as another's (with that flag, say) need not. So the
# probe must run under this root's own emulator.
register() {
    local arch=$1 name=${arch_qemu[$1]}
    local type type_mask machine magic mask label entry rule error key value list=
    local -A wanted=() there=()
    local differences=()
    if [[ -n "$name" ]]; then
        [[ -x /usr/bin/qemu-$name ]] || fail "$arch: no /usr/bin/qemu-$name: install Debian's qemu-user"
        printf -v machine '%04x' "$((16#${arch_machine[$arch]}))"
        if ((arch_order[$arch] == 1)); then
            type=0200 type_mask=feff machine=${machine:2:2}${machine:0:2}
        else
            type=0002 type_mask=fffe
        fi
        magic=7f454c460${arch_class[$arch]}0${arch_order[$arch]}01$(printf '00%.0s' {1..9})$type$machine
        mask=$(printf 'ff%.0s' {1..7})00$(printf 'ff%.0s' {1..8})${type_mask}ffff
        label=${own_entries:+$own_prefix}
        label=${label:-qemu-}$name
        entry=$binfmt/$label
        if [[ ! -e "$entry" ]]; then
            [[ $(id -u) -eq 0 ]] || fail "$arch: registering $label with binfmt_misc needs root"
            mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
            # Named before it is made, so that what stops a killed run
            # can remove it.
            [[ -z "$own_entries" ]] || echo "$label" >> "$own_entries"
            # Mounted only now, it may hold the entry already; another run
            # of this script may write it at the same time, which the kernel
            # refuses with "File exists". Every byte is escaped, so that
            # none is taken for the separator.
            rule=":$label:M::${magic//??/\\x&}:${mask//??/\\x&}:/usr/bin/qemu-$name:"
            if [[ ! -e "$entry" ]] && ! error=$( { printf '%s' "$rule" > "$binfmt/register"; } 2>&1) &&
                [[ ! -e "$entry" ]]; then
                fail "$arch: binfmt_misc refused $label: $error"
            fi
        fi
        # The entry as the kernel shows it, which is how it shows the one
        # written above.
        wanted=([state]=enabled [interpreter]=/usr/bin/qemu-$name [flags:]="" [offset]=0 [magic]=$magic [mask]=$mask)
        while read -r key value; do
            case $key in
            enabled | disabled) there[state]=$key ;;
            *) there[$key]=$value ;;
            esac
        done < "$entry"
        for key in state interpreter flags: offset magic mask; do
            [[ "${there[$key]-(none)}" == "${wanted[$key]}" ]] ||
                differences+=("${key%:} '${there[$key]-(none)}', not '${wanted[$key]}'")
        done
        ((${#differences[@]} == 0)) || list=$(printf '; %s' "${differences[@]}")
        [[ -z "$own_entries" || -z "$list" ]] || fail "$arch: binfmt_misc's entry $label is not as written: ${list#; }"
    fi
    if ! error=$(emulate "$arch" && "$work/probe-$arch" probe 2>&1); then
        [[ -z "$list" ]] ||
            fail "$arch: binfmt_misc's entry $label is not the one for $arch's programs: ${list#; }." \
                "Remove it, as root, with: echo -1 > $entry"
        fail "$arch: its programs do not run here${name:+ under qemu-$name}: ${error:-exit status 1}"
    fi
    [[ -z "$list" ]] ||
        echo "cross test: $arch: binfmt_misc's entry $label differs from this script's (${list#; }), but runs $arch's programs: kept"
    [[ -z "$own_entries" || -z "$name" ]] || runs_under "$arch" "/usr/bin/qemu-$name"
}

# Checks that ARCH's programs run under EMULATOR, the file itself (by its
# device and inode), while its probe waits.
#   runs_under ARCH EMULATOR
runs_under() {
    local started= status=0 pid output input
    coproc waiting { emulate "$1" && exec "$work/probe-$1" wait; }
    pid=$waiting_PID output=${waiting[0]} input=${waiting[1]}
    read -r -t 10 started <&"$output" || true
    if [[ $started != started ]]; then
        status=1
    elif [[ ! /proc/$pid/exe -ef $2 ]]; then
        status=2
        started=$(readlink "/proc/$pid/exe" || echo "another emulator")
    fi
    exec {input}>&-
    wait "$pid" || ((status > 0)) || status=3
    case $status in
    1 | 3) fail "$1: its probe did not start and end as it should under $2" ;;
    2) fail "$1: its programs run under $started, not this root's $2" ;;
    esac
}

if [[ $mode == register ]]; then
    for arch in "${arches[@]}"; do
        probe "$arch"
        register "$arch"
        qemu=${arch_qemu[$arch]}
        if [[ -n "$qemu" ]]; then
            echo "cross test: $arch: programs run under /usr/bin/qemu-$qemu, registered with binfmt_misc as qemu-$qemu"
        else
            echo "cross test: $arch: programs run here natively, with no emulator"
        fi
    done
    exit 0
fi

# Where the archive has no libgtest-dev for ARCH: GoogleTest cross-built
# from /usr/src/googletest and installed in the build tree, the directory
# to give CMake as CMAKE_PREFIX_PATH.
googletest() {
    local arch=$1 t=$2 dir=build-cross-$1-googletest
    cmake -S /usr/src/googletest -B "$dir/build" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${t%%-*}" \
        -DCMAKE_C_COMPILER="$t-gcc" -DCMAKE_CXX_COMPILER="$t-g++" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
        -DCMAKE_INSTALL_PREFIX="$PWD/$dir/install" > "$work/googletest-$arch.log" 2>&1 &&
        cmake --build "$dir/build" -j "$jobs" >> "$work/googletest-$arch.log" 2>&1 &&
        cmake --install "$dir/build" >> "$work/googletest-$arch.log" 2>&1 ||
        { tail -40 "$work/googletest-$arch.log" >&2; fail "$arch: GoogleTest could not be built from /usr/src/googletest"; }
    echo "$PWD/$dir/install"
}

make build > /dev/null  # this machine's program, to compare the examples with
passed=() not_built=()
for arch in "${arches[@]}"; do
    arch_start=$SECONDS
    t=${arch_triplet[$arch]} qemu=${arch_qemu[$arch]}
    dir=build-cross-$arch
    # A release that has the architecture but not its cross compiler:
    # nothing to build, unless the architecture was named.
    if ((named == 0)) && ! command -v "$t-g++" > /dev/null && [[ -z $(archive_version "${arch_compiler[$arch]}") ]]; then
        echo "cross test: $arch: nothing built: the archive has no ${arch_compiler[$arch]}"
        not_built+=("$arch")
        continue
    fi
    probe "$arch"
    register "$arch"
    emulate "$arch"
    prefix=()
    if ! installed "libgtest-dev:$arch"; then
        built=$(googletest "$arch" "$t") || exit 1
        prefix=(-DCMAKE_PREFIX_PATH="$built")
        if [[ -z $(archive_version "libgtest-dev:$arch") ]]; then
            echo "cross test: $arch: GoogleTest cross-built from /usr/src/googletest, as the archive has no libgtest-dev:$arch"
        else
            echo "cross test: $arch: GoogleTest cross-built from /usr/src/googletest, as libgtest-dev:$arch is not installed"
        fi
    fi
    cmake -S . -B "$dir" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${t%%-*}" "${prefix[@]}" \
        -DCMAKE_CXX_COMPILER="$t-g++" -DCMAKE_BUILD_TYPE=Release -DALLIANCES_WERROR=ON -DBUILD_TESTING=ON -DALLIANCES_LINK_JOBS="$jobs" \
        > "$work/configure-$arch.log" 2>&1 || { cat "$work/configure-$arch.log"; fail "$arch: configure failed"; }
    cmake --build "$dir" -j "$jobs" > "$work/build-$arch.log" 2>&1 ||
        { tail -40 "$work/build-$arch.log"; fail "$arch: build failed"; }
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" > "$work/ctest-$arch.log" 2>&1 ||
        { grep -v '^ *Start\|Passed' "$work/ctest-$arch.log" | tail -80; fail "$arch: tests failed"; }
    echo "cross test: $arch ($(file -b "$dir/alliances" | cut -d, -f1-2)): $(grep 'tests passed' "$work/ctest-$arch.log")"
    # Each skipped test, with the reason it gives.
    awk -f tests/skipped.awk "$dir/Testing/Temporary/LastTest.log" | sed "s/^/cross test: $arch: /"

    # The C library alone at run time, and no libgcc_s; the loader that the
    # program names as its interpreter may stand beside it.
    loader=$(readelf -l "$dir/alliances" | sed -n 's|.*program interpreter: .*/\([^/]*\)\]$|\1|p')
    needed=$(readelf -d "$dir/alliances" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -vFx "$loader" | tr '\n' ' ')
    [[ "$needed" == "libc.so.6 " ]] || fail "$arch: the program needs: $needed"
    # 64-bit file offsets: under qemu-user a large file opens whatever the
    # program asks for, so what it calls is checked too (open64, not open).
    # The name follows the section, UND for an import: not always as the
    # eighth field, as ppc64el's symbols have one more before it.
    imports=$(readelf --dyn-syms -W "$dir/alliances" |
        awk '{ for (i = 1; i < NF; i++) if ($i == "UND") { name = $(i + 1); sub("@.*", "", name); print name } }')
    ! grep -qx open <<< "$imports" ||
        fail "$arch: the program calls open(), not open64(): it is built without 64-bit file offsets"
    # Where the list says that the program makes the write system call
    # itself, it takes no write() from the C library; elsewhere it does.
    if [[ ${arch_write[$arch]} == inline ]]; then
        ! grep -qx write <<< "$imports" ||
            fail "$arch: the program calls write() from the C library, not the inline system call that tests/architectures:${arch_line[$arch]} says"
    else
        grep -qx write <<< "$imports" ||
            fail "$arch: the program imports no write(), but tests/architectures:${arch_line[$arch]} says libc"
    fi
    lists_the_sample "$PWD/$dir/alliances"
    # The examples give the same bytes and status as on this machine.
    for build in "$dir" build; do
        status=0
        (cd examples && "../$build/alliances" > "$work/examples-$build.out" 2>&1) || status=$?
        echo "status $status" >> "$work/examples-$build.out"
    done
    cmp -s "$work/examples-$dir.out" "$work/examples-build.out" ||
        fail "$arch: examples/alliances.txt gives: $(cat "$work/examples-$dir.out")"
    # valgrind runs only this machine's own kinds of binary, and needs the
    # C library's debugging symbols, which install only beside the same
    # version of libc6:ARCH. The path is relative, which the script takes
    # from where it is started.
    if [[ -z "$qemu" ]] && installed "libc6-dbg:$arch"; then
        tests/runtime_test.sh "$dir/alliances" | sed "s/^/cross test: $arch: /"
    elif [[ -z "$qemu" ]]; then
        echo "cross test: $arch: no allocation check: valgrind needs libc6-dbg:$arch, which is not installed" \
            "(it installs only beside libc6:$arch, in the host's version)"
    fi

    # The package, built as Debian cross-builds, its tests run as above.
    # dh_shlibdeps needs the target's libc6, which installs only in the
    # host's version: the archive's can lag behind for some architectures,
    # and has none at all for others.
    if ! installed "libc6:$arch"; then
        echo "cross test: $arch: no package built: $(libc_missing "$arch" "$(archive_version "libc6:$arch")")"
    else
        DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries make package ARCH="$arch" \
            > "$work/package-$arch.log" 2>&1 ||
            { tail -60 "$work/package-$arch.log"; fail "$arch: make package ARCH=$arch failed"; }
        changes=build-package-$arch/alliances_$(dpkg-parsechangelog -S Version)_$arch.changes
        tags=$(lintian_here -I --pedantic "$changes" 2> /dev/null)
        [[ -z "$tags" ]] || fail "$arch: lintian: $tags"
        echo "cross test: $arch: package built with its tests passing, lintian-clean: ${changes%.changes}.deb"
    fi
    echo "cross test: $arch: done in $((SECONDS - arch_start)) s"
    passed+=("$arch")
done
((${#passed[@]} > 0)) || fail "nothing built: the archive has no cross compiler for ${not_built[*]}"
echo "cross test: ${passed[*]} built and passed in $((SECONDS - start)) s${not_built:+; nothing built for ${not_built[*]}}"
