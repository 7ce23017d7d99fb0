# SPDX-License-Identifier: MIT
# Thin wrapper over CMake: `make run` and `make test` are all a newcomer needs.
# Each target that needs other options builds in a directory of its own, so
# that none rebuilds another's work.

BUILD        ?= build
TEST_BUILD   ?= build-test
BENCH_BUILD  ?= build-bench
PREFIX       ?= /usr/local
FUZZ_SECONDS ?= 60
# How many jobs at once, for every target and for the scripts in tests/
# that they run, which read it from the environment (where make puts it
# when it is given, and which default to a job a core too); on a shared
# machine, JOBS=N bounds the whole work.
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
# Checked once, before any work, as the scripts check it: digits alone, the
# first of them not 0, and no blank anywhere.
jobs_other = $(subst 0,,$(subst 1,,$(subst 2,,$(subst 3,,$(subst 4,,$(subst 5,,$(subst 6,,$(subst 7,,$(subst 8,,$(subst 9,,$(JOBS)))))))))))
ifneq (x$(jobs_other)$(filter 0%,$(JOBS))x$(if $(JOBS),,empty),xx)
  $(error JOBS must be a positive integer, not '$(JOBS)')
endif

MAKEFLAGS += --no-print-directory

# A link-time optimising link runs jobs of its own, one a core unless it is
# told: JOBS tells it.
LINK_JOBS = -DALLIANCES_LINK_JOBS=$(JOBS)
RELEASE = -DCMAKE_BUILD_TYPE=Release $(LINK_JOBS)

.PHONY: all build run test test-portable test-clang test-cross install uninstall package sanitize fuzz lint bench clean

all: build

# The program alone. A tree that is configured already is not configured
# again (the build itself reruns CMake when a CMakeLists.txt changes), so
# that `sudo make install` after `make` leaves no file of root's in it; only
# a new JOBS is given to it.
build:
	test -f "$(BUILD)/CMakeCache.txt" || cmake -S . -B "$(BUILD)" $(RELEASE) -DBUILD_TESTING=OFF
	grep -qx 'ALLIANCES_LINK_JOBS:STRING=$(JOBS)' "$(BUILD)/CMakeCache.txt" || cmake -S . -B "$(BUILD)" $(LINK_JOBS)
	cmake --build "$(BUILD)" -j $(JOBS)

# BUILD may be relative or absolute, and any path may hold spaces.
run: build
	@case "$(BUILD)" in /*) dir="$(BUILD)" ;; *) dir="$(CURDIR)/$(BUILD)" ;; esac; \
	  cd examples && "$$dir/alliances"

# The whole suite, with warnings as errors, built in $(1) with the options $(2).
# The C library's fortified declarations, as in a Debian build, warn of
# results left unused where the plain ones do not.
suite = cmake -S . -B "$(1)" $(RELEASE) -DALLIANCES_WERROR=ON -DBUILD_TESTING=ON -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 $(2) \
	&& cmake --build "$(1)" -j $(JOBS) \
	&& $(call run_suite,$(1))

# Runs the suite built in $(1) with ctest, then says why each skipped test
# was skipped.
run_suite = { ctest --test-dir "$(1)" --output-on-failure --no-tests=error -j $(JOBS); status=$$?; \
	awk -f tests/skipped.awk "$(1)/Testing/Temporary/LastTest.log"; exit $$status; }

test:
	$(call suite,$(TEST_BUILD),)

# The same with every machine-specific path left out, as on an architecture
# that has none: the portable word-at-a-time kernels instead of SSE2, and
# write() from the C library instead of the inline system call.
test-portable:
	$(call suite,build-portable,-DALLIANCES_PORTABLE=ON -DALLIANCES_LIBC_WRITE=ON)

# The same with clang++, and link-time optimisation forced on: where clang
# cannot do it here, the build fails instead of passing without it.
test-clang:
	$(call suite,build-clang,-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON)

# The suite cross-built for the other Debian architectures and run
# there (under qemu-user, or natively for i386): see tests/cross_test.sh.
test-cross:
	tests/cross_test.sh

# Installs what `make` built; DESTDIR is honoured too, for staged installs.
# Nothing is configured or built here, not even checked, as that would leave
# files of root's in a user's tree after `sudo make install`: a tree that
# `make` has not built is refused, and after a change `make` comes first.
install:
	@test -f "$(BUILD)/CMakeCache.txt" && test -f "$(BUILD)/alliances" || \
	  { echo "make install: $(BUILD)/ holds no built program: run make first, then make install" >&2; exit 1; }
	cmake --install "$(BUILD)" --prefix "$(PREFIX)"

# Removes what `make install` put in for the same PREFIX and DESTDIR, and
# nothing else; directories stay. The files are the two that the install()
# rules of CMakeLists.txt name, where GNUInstallDirs puts them under any
# prefix (bin/ and share/man/, which nothing here changes). They are not read
# from install_manifest.txt: that lists the last install alone, which may
# have been under another prefix, and is gone after `make clean`.
INSTALLED = bin/alliances share/man/man1/alliances.1
uninstall:
	@removed=; for file in $(INSTALLED); do \
	  path="$(DESTDIR)$(PREFIX)/$$file"; \
	  if test -e "$$path" || test -L "$$path"; then rm -f "$$path" || exit 1; echo "removed $$path"; removed=1; fi; \
	done; \
	test -n "$$removed" || echo "make uninstall: nothing of alliances installed in $(DESTDIR)$(PREFIX)"

# The Debian package, built by dpkg-buildpackage from a copy of the tree in
# build-package/, where it leaves everything it makes: the full upload, the
# source package (.dsc and tarball) with the binary packages and one
# .changes for them all. The copy holds what the source package holds, in a
# git checkout the files that git tracks alone (tests/copy_tree.sh).
# DEB_BUILD_OPTIONS=nocheck skips the test suite. ARCH=arm64 (say) cross-builds
# the binary packages alone for that architecture in build-package-arm64/
# instead (see tests/cross_test.sh for what that needs). dpkg-buildpackage
# runs a job a core unless DEB_BUILD_OPTIONS holds parallel=N: JOBS gives it
# one, where the caller's options have none.
ARCH         ?=
PACKAGE_DIR  = build-package$(if $(ARCH),-$(ARCH))
PACKAGE_TREE = $(PACKAGE_DIR)/alliances
PACKAGE_OPTIONS = $(strip $(DEB_BUILD_OPTIONS) $(if $(filter parallel=%,$(DEB_BUILD_OPTIONS)),,parallel=$(JOBS)))
package:
	rm -rf $(PACKAGE_DIR)
	tests/copy_tree.sh $(PACKAGE_TREE)
	cd $(PACKAGE_TREE) && DEB_BUILD_OPTIONS="$(PACKAGE_OPTIONS)" dpkg-buildpackage $(if $(ARCH),-a $(ARCH) -b) -us -uc

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report (with write() from the C library, which the
# sanitizers see).
sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DALLIANCES_SANITIZE=ON \
	  -DALLIANCES_WERROR=ON -DBUILD_TESTING=ON
	cmake --build build-sanitize -j $(JOBS)
	export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1; \
	  $(call run_suite,build-sanitize)

# libFuzzer against the standard library's extraction, for FUZZ_SECONDS
# seconds, seeded from the end-to-end table. A finding is saved in build-fuzz/.
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DALLIANCES_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target alliances_fuzz alliances_make_corpus
	build-fuzz/fuzz/alliances_make_corpus build-fuzz/corpus
	build-fuzz/fuzz/alliances_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 \
	  -dict=fuzz/alliances.dict \
	  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus

# Times the optimised program against the two write floors, the block writer
# and the plain stream loop, and counts instructions; inputs are generated
# once in bench/data. Not part of the tests. A run of any program that exits
# other than 0, or writes other than the checked listing, stops it with an
# error. BENCH_PROGRAM and BENCH_BASELINE name the build measured and one to
# compare it with (a relative path is taken from make's directory),
# BENCH_BASELINE_NAME says what the baseline is, BENCH_ROUNDS sets the
# rounds (1 to 1000, default 11), and BENCH_RECORD=DIR keeps the report,
# every run's figures and what they ran on in DIR: see bench/bench.cpp.
bench:
	cmake -S . -B "$(BENCH_BUILD)" $(RELEASE) -DBUILD_TESTING=OFF -DALLIANCES_BENCH=ON
	cmake --build "$(BENCH_BUILD)" -j $(JOBS) --target alliances_bench
	"$(BENCH_BUILD)/bench/alliances_bench" bench/data

# What `make lint` runs, each with the Debian package that has it, to name
# when it is missing (tests/CMakeLists.txt names GoogleTest's).
LINT_TOOLS   = clang++:clang clang-tidy:clang-tidy run-clang-tidy:clang-tidy clang-format:clang-format groff:groff-base
# The units that clang-tidy checks, with the project's headers that they
# include (by .clang-tidy's HeaderFilterRegex), and the files that
# clang-format checks.
LINT_UNITS   = $(wildcard src/*.cpp tests/*.cpp fuzz/*.cpp bench/*.cpp bench/*.c)
LINT_SOURCES = $(wildcard src/*.cpp src/*.hpp tests/*.cpp tests/*.hpp fuzz/*.cpp bench/*.cpp bench/*.hpp)

# clang-tidy with the checks in .clang-tidy, and the layout of .clang-format.
# clang-tidy is given no file filter: the compilation database holds the
# project's units alone, and a filter made of the checkout's path would be
# a regular expression, which a path such as c++/ makes match nothing. The
# units that it ran on, read from the command line that run-clang-tidy
# shows for each, "clang-tidy OPTIONS -quiet FILE" (after a progress such
# as "[ 1/28][1.2s] " from version 19 on, and with options that differ
# between versions), with FILE relative to the source directory that CMake
# recorded, symbolic links and all, must then be LINT_UNITS, no fewer and no
# more, so that a unit that the lint build leaves out, or a run that checks
# nothing, fails.
# clang's "N warnings generated." counts only what the checks leave out, so
# it is dropped: what remains is findings.
lint:
	@missing=; for tool in $(LINT_TOOLS); do command -v "$${tool%:*}" > /dev/null || \
	  { echo "make lint needs $${tool%:*}: install Debian's $${tool#*:}" >&2; missing=1; }; done; \
	test -z "$$missing"
	cmake -S . -B build-lint -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DBUILD_TESTING=ON -DALLIANCES_FUZZ=ON -DALLIANCES_BENCH=ON
	bash -o pipefail -c "run-clang-tidy -clang-tidy-binary clang-tidy -quiet -p build-lint -j $(JOBS) 2>&1 \
	  | tee build-lint/clang-tidy.log | { grep -Ev '^[0-9]+ warnings? generated\.$$' || true; }"
	@source=$$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' build-lint/CMakeCache.txt); \
	sed -En 's/^(\[ *[0-9]+\/[0-9]+\]\[[0-9.]+s\] )?clang-tidy( -[^ ]+)* -quiet //p' build-lint/clang-tidy.log | \
	  while IFS= read -r unit; do printf '%s\n' "$${unit#"$$source/"}"; done | sort > build-lint/checked; \
	printf '%s\n' $(LINT_UNITS) | sed '/^$$/d' | sort > build-lint/expected; \
	comm -23 build-lint/expected build-lint/checked | sed 's/^/make lint: clang-tidy did not check /' >&2; \
	comm -13 build-lint/expected build-lint/checked | sed 's/^/make lint: clang-tidy checked what is not a unit here: /' >&2; \
	checked=$$(wc -l < build-lint/checked); expected=$$(wc -l < build-lint/expected); \
	if [ "$$expected" -gt 0 ] && cmp -s build-lint/expected build-lint/checked; then \
	  echo "make lint: clang-tidy checked all $$expected units"; \
	else echo "make lint: clang-tidy checked $$checked units where $$expected were expected" >&2; exit 1; fi
	clang-format --dry-run --Werror $(LINT_SOURCES)
	@# The manual page must render without a single warning, and any is shown.
	bash -o pipefail -c "groff -man -ww -z docs/alliances.1 2>&1 | { ! grep . >&2; }"

# Everything that any target made, the benchmark's generated inputs too.
# BUILD, TEST_BUILD and BENCH_BUILD may name any directory, so each goes
# only where it is a build tree of this project, by the project that its
# CMakeCache.txt records, and does not hold this source tree (an in-source
# build); anything else is left, saying so, and the status tells. The other
# directories' names are this tree's own.
clean:
	@left=; here=$$(pwd -P); for dir in "$(BUILD)" "$(TEST_BUILD)" "$(BENCH_BUILD)"; do \
	  test -e "$$dir" || test -L "$$dir" || continue; \
	  project=$$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$$dir/CMakeCache.txt" 2> /dev/null); \
	  real=$$(cd "$$dir" 2> /dev/null && pwd -P); \
	  case $$here/ in "$$real"/*) project= ;; esac; \
	  if test "$$project" = alliances; then echo "rm -rf \"$$dir\""; rm -rf "$$dir" || exit 1; \
	  else echo "make clean: $$dir is not a build tree of alliances, so it is left as it is" >&2; left=1; fi; \
	done; \
	echo "rm -rf build-sanitize build-fuzz build-lint build-package build-package-* build-portable build-clang" \
	  "build-cross-* bench/data"; \
	rm -rf build-sanitize build-fuzz build-lint build-package build-package-* build-portable build-clang \
	  build-cross-* bench/data || exit 1; \
	test -z "$$left"
