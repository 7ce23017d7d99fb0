# Thin wrapper over CMake: `make run` and `make test` are all a newcomer needs.

BUILD       ?= build
PREFIX      ?= /usr/local
FUZZ_SECONDS ?= 60
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)

MAKEFLAGS += --no-print-directory

CMAKE_CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

.PHONY: all build run test clean

all: build

build:
	$(CMAKE_CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/alliances

test:
	$(CMAKE_CONFIGURE) -DALLIANCES_WERROR=ON -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-lint
