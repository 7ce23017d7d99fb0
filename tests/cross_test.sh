#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the program and the whole GoogleTest suite for other Debian
# architectures with Debian's cross compilers, and runs the suite there:
# arm64 and s390x under qemu-user through binfmt_misc, i386 natively. Checks
# that each program needs nothing at run time but the C library, and on i386
# that it allocates nothing. Then cross-builds the Debian package for each,
# with its tests, where the archive has that architecture's C library in
# the host's version, and checks it with lintian.
#   tests/cross_test.sh [ARCH...]   (default: arm64 s390x i386; needs root
#                                    to register the emulators)
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/sample.sh

arches=("$@")
((${#arches[@]} > 0)) || arches=(arm64 s390x i386)
start=$SECONDS

# The GNU triplet, the processor as CMake names it, and qemu's name (none
# for a target that this machine runs itself).
triplet() {
    case $1 in
    arm64) echo aarch64-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    i386) echo i686-linux-gnu ;;
    *) fail "unknown architecture $1" ;;
    esac
}
emulator() {
    case $1 in
    arm64) echo aarch64 ;;
    s390x) echo s390x ;;
    *) echo "" ;;
    esac
}

# The tests start the program as a child, which CMake's emulator setting
# does not reach: the kernel must run foreign binaries itself. ELF magic and
# mask as qemu's own registration script gives them (an executable or a
# position-independent one).
register() {
    local name=$1 magic=$2 mask=$3
    local binfmt=/proc/sys/fs/binfmt_misc
    mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
    [[ -e "$binfmt/qemu-$name" ]] ||
        printf '%s' ":qemu-$name:M::$magic:$mask:/usr/bin/qemu-$name:" > "$binfmt/register"
}
for arch in "${arches[@]}"; do
    case $arch in
    arm64)
        register aarch64 '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
            '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
        ;;
    s390x)
        register s390x '\x7fELF\x02\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x16' \
            '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff'
        ;;
    esac
done

jobs=$(nproc)
make build > /dev/null  # this machine's program, to compare the examples with
for arch in "${arches[@]}"; do
    t=$(triplet "$arch")
    qemu=$(emulator "$arch")
    dir=build-cross-$arch
    if [[ -n "$qemu" ]]; then
        # The cross toolchain's own C library, not a multiarch one of
        # another version: a mix of the two hangs every thread.
        export QEMU_LD_PREFIX=/usr/$t QEMU_SET_ENV=LD_LIBRARY_PATH=/usr/$t/lib
    else
        unset QEMU_LD_PREFIX QEMU_SET_ENV
    fi
    cmake -S . -B "$dir" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="${t%%-*}" \
        -DCMAKE_CXX_COMPILER="$t-g++" -DCMAKE_BUILD_TYPE=Release -DALLIANCES_WERROR=ON -DBUILD_TESTING=ON \
        > "$work/configure-$arch.log" 2>&1 || { cat "$work/configure-$arch.log"; fail "$arch: configure failed"; }
    cmake --build "$dir" -j "$jobs" > "$work/build-$arch.log" 2>&1 ||
        { tail -40 "$work/build-$arch.log"; fail "$arch: build failed"; }
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" > "$work/ctest-$arch.log" 2>&1 ||
        { grep -v '^ *Start\|Passed' "$work/ctest-$arch.log" | tail -80; fail "$arch: tests failed"; }
    echo "cross test: $arch ($(file -b "$dir/alliances" | cut -d, -f1-2)): $(grep 'tests passed' "$work/ctest-$arch.log")"
    # Each skipped test, with the reason it gives.
    for test in $(sed -n 's/^.* - \([A-Za-z0-9_/.]*\) (Skipped)$/\1/p' "$work/ctest-$arch.log"); do
        reason=$("$dir/tests/alliances_tests" --gtest_filter="$test" 2>&1 | grep -A1 'Skipped$' | tail -1 || true)
        echo "cross test: $arch: $test skipped: $reason"
    done

    # The C library alone at run time, its loader included, and no libgcc_s.
    needed=$(readelf -d "$dir/alliances" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' | tr '\n' ' ')
    [[ "$needed" == "libc.so.6 " ]] || fail "$arch: the program needs: $needed"
    lists_the_sample "$PWD/$dir/alliances"
    # The examples give the same bytes and status as on this machine.
    for build in "$dir" build; do
        status=0
        (cd examples && "../$build/alliances" > "$work/examples-$build.out" 2>&1) || status=$?
        echo "status $status" >> "$work/examples-$build.out"
    done
    cmp -s "$work/examples-$dir.out" "$work/examples-build.out" ||
        fail "$arch: examples/alliances.txt gives: $(cat "$work/examples-$dir.out")"
    # valgrind runs only this machine's own kinds of binary.
    if [[ -z "$qemu" ]]; then
        tests/runtime_test.sh "$PWD/$dir/alliances" | sed "s/^/cross test: $arch: /"
    fi

    # The package, built as Debian cross-builds, its tests run as above.
    # dh_shlibdeps needs the target's libc6, which installs only in the
    # host's version: the archive's s390x one can lag behind.
    if ! dpkg-query -W -f='${Status}' "libc6:$arch" 2> /dev/null | grep -q 'install ok installed'; then
        echo "cross test: $arch: no package built: libc6:$arch is not installed (its version must be the host's)"
        continue
    fi
    DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries make package ARCH="$arch" > "$work/package-$arch.log" 2>&1 ||
        { tail -60 "$work/package-$arch.log"; fail "$arch: make package ARCH=$arch failed"; }
    changes=build-package-$arch/alliances_$(dpkg-parsechangelog -S Version)_$arch.changes
    tags=$(lintian -I --pedantic "$changes" 2> /dev/null)
    [[ -z "$tags" ]] || fail "$arch: lintian: $tags"
    echo "cross test: $arch: package built with its tests passing, lintian-clean: ${changes%.changes}.deb"
done
echo "cross test: ${arches[*]} built and passed in $((SECONDS - start)) s"
