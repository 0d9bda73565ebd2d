# The two everyday commands: `make run` (the demo window) and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all deps build test run bench asan fuzz package clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

run: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target corvane-demo
	@bash scripts/run-demo build/default

bench: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target benchmarks
	@bash bench/run build/default

# Each libFuzzer target for FUZZ_SECONDS (default 60); see scripts/fuzz.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/fuzz

# The Debian package, in build/package; scripts/check-package also lints it
# and tries it unpacked.
package: deps
	@bash scripts/build-package build/package

clean:
	rm -rf build
