#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the program and the whole GoogleTest suite for the other
# Debian architectures with Debian's cross compilers, and runs the suite
# there: i386 natively, the others under qemu-user through binfmt_misc.
# Where the archive has no libgtest-dev for an architecture (riscv64),
# GoogleTest is cross-built first from the sources of Debian's googletest.
# Checks that each program needs nothing at run time but the C library, that
# it lists the examples as this machine's build does, and on i386 that it
# allocates nothing. Then cross-builds the Debian package for each, with its
# tests, where that architecture's C library installs beside the host's,
# and checks it with lintian.
#   tests/cross_test.sh [ARCH...]   (default: all nine below; needs root to
#                                    register the emulators)
#   tests/cross_test.sh --register ARCH...
#                                   (as root: only registers the emulators
#                                    that ARCH's programs run under, as a
#                                    `make package ARCH=...` of one's own
#                                    needs, and builds nothing)
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh

all=(arm64 s390x i386 armel armhf ppc64el mips64el mipsel riscv64)
register_only=
if [[ ${1:-} == --register ]]; then
    register_only=1
    shift
    (($# > 0)) || fail "--register needs an architecture (known: ${all[*]})"
fi
arches=("$@")
((${#arches[@]} > 0)) || arches=("${all[@]}")
start=$SECONDS

# The GNU triplet; then, for a target that this machine does not run itself,
# qemu's name for it and what binfmt_misc tells its programs by: the ELF
# class (1 for 32-bit, 2 for 64-bit), byte order (1 little-endian, 2
# big-endian) and e_machine, in hexadecimal. armel and armhf share qemu-arm
# and its entry; QEMU_LD_PREFIX tells them apart.
describe() {
    case $1 in
    arm64) echo aarch64-linux-gnu aarch64 2 1 b7 ;;
    s390x) echo s390x-linux-gnu s390x 2 2 16 ;;
    i386) echo i686-linux-gnu ;;
    armel) echo arm-linux-gnueabi arm 1 1 28 ;;
    armhf) echo arm-linux-gnueabihf arm 1 1 28 ;;
    ppc64el) echo powerpc64le-linux-gnu ppc64le 2 1 15 ;;
    mips64el) echo mips64el-linux-gnuabi64 mips64el 2 1 08 ;;
    mipsel) echo mipsel-linux-gnu mipsel 1 1 08 ;;
    riscv64) echo riscv64-linux-gnu riscv64 2 1 f3 ;;
    *) return 1 ;;
    esac
}
for arch in "${arches[@]}"; do
    describe "$arch" > /dev/null || fail "unknown architecture $arch (known: ${all[*]})"
done

# The tests start the program as a child, which CMake's emulator setting
# does not reach: the kernel must run foreign binaries itself. So ARCH's
# emulator is registered with binfmt_misc, unless ARCH runs here natively or
# it is registered already. Magic and mask as qemu's own registration script
# gives them: the ELF identification but its OS ABI byte, an executable or a
# position-independent one (e_type 2 or 3), and the machine.
register() {
    local name class order machine type type_mask magic mask
    local binfmt=/proc/sys/fs/binfmt_misc
    read -r _ name class order machine <<< "$(describe "$1")"
    [[ -n "$name" ]] || return 0
    [[ -x /usr/bin/qemu-$name ]] || fail "$1: no /usr/bin/qemu-$name: install Debian's qemu-user"
    [[ ! -e "$binfmt/qemu-$name" ]] || return 0
    [[ $(id -u) -eq 0 ]] || fail "$1: registering qemu-$name with binfmt_misc needs root"
    if ((order == 1)); then
        type='\x02\x00' type_mask='\xfe\xff' machine="\\x$machine\\x00"
    else
        type='\x00\x02' type_mask='\xff\xfe' machine="\\x00\\x$machine"
    fi
    magic="\\x7fELF\\x0$class\\x0$order\\x01$(printf '\\x00%.0s' {1..9})$type$machine"
    mask="$(printf '\\xff%.0s' {1..7})\\x00$(printf '\\xff%.0s' {1..8})$type_mask\\xff\\xff"
    mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
    # Mounted only now, it may hold the entry already.
    [[ -e "$binfmt/qemu-$name" ]] ||
        printf '%s' ":qemu-$name:M::$magic:$mask:/usr/bin/qemu-$name:" > "$binfmt/register"
}

if [[ -n "$register_only" ]]; then
    for arch in "${arches[@]}"; do
        register "$arch"
        read -r _ qemu _ <<< "$(describe "$arch")"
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
for arch in "${arches[@]}"; do
    arch_start=$SECONDS
    read -r t qemu _ <<< "$(describe "$arch")"
    dir=build-cross-$arch
    register "$arch"
    if [[ -n "$qemu" ]]; then
        # The cross toolchain's own C library, not a multiarch one of
        # another version: a mix of the two hangs every thread.
        export QEMU_LD_PREFIX=/usr/$t QEMU_SET_ENV=LD_LIBRARY_PATH=/usr/$t/lib
    else
        unset QEMU_LD_PREFIX QEMU_SET_ENV
    fi
    prefix=()
    if ! installed "libgtest-dev:$arch"; then
        built=$(googletest "$arch" "$t") || exit 1
        prefix=(-DCMAKE_PREFIX_PATH="$built")
        echo "cross test: $arch: GoogleTest cross-built from /usr/src/googletest"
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
    # Where the program makes the write system call itself, it takes no
    # write() from the C library.
    [[ $arch != arm64 ]] || ! grep -qx write <<< "$imports" ||
        fail "$arch: the program calls write() from the C library, not the inline system call"
    lists_the_sample "$PWD/$dir/alliances"
    # The examples give the same bytes and status as on this machine.
    for build in "$dir" build; do
        status=0
        (cd examples && "../$build/alliances" > "$work/examples-$build.out" 2>&1) || status=$?
        echo "status $status" >> "$work/examples-$build.out"
    done
    cmp -s "$work/examples-$dir.out" "$work/examples-build.out" ||
        fail "$arch: examples/alliances.txt gives: $(cat "$work/examples-$dir.out")"
    # valgrind runs only this machine's own kinds of binary. The path is
    # relative, which the script takes from where it is started.
    if [[ -z "$qemu" ]]; then
        tests/runtime_test.sh "$dir/alliances" | sed "s/^/cross test: $arch: /"
    fi

    # The package, built as Debian cross-builds, its tests run as above.
    # dh_shlibdeps needs the target's libc6, which installs only in the
    # host's version: the archive's can lag behind for some architectures,
    # and has none at all for others.
    if ! installed "libc6:$arch"; then
        echo "cross test: $arch: no package built: libc6:$arch is not installed (it installs beside the host's" \
            "only in the same version, $(dpkg-query -W -f='${Version}' "libc6:$(dpkg --print-architecture)"))"
    else
        DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries make package ARCH="$arch" \
            > "$work/package-$arch.log" 2>&1 ||
            { tail -60 "$work/package-$arch.log"; fail "$arch: make package ARCH=$arch failed"; }
        changes=build-package-$arch/alliances_$(dpkg-parsechangelog -S Version)_$arch.changes
        tags=$(lintian -I --pedantic "$changes" 2> /dev/null)
        [[ -z "$tags" ]] || fail "$arch: lintian: $tags"
        echo "cross test: $arch: package built with its tests passing, lintian-clean: ${changes%.changes}.deb"
    fi
    echo "cross test: $arch: done in $((SECONDS - arch_start)) s"
done
echo "cross test: ${arches[*]} built and passed in $((SECONDS - start)) s"
