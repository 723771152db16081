# SPDX-License-Identifier: Apache-2.0
# The two commands of the README, and the benchmarks, each doing its own set-up.
#   make demo   the reference host on the example scenes (installs and builds
#               only what it runs: qvhost and the plug-ins, in build/demo)
#   make test   every test (the default preset: release with assertions)
#   make bench  the benchmarks
# and, for CI and the curious:
#   make asan   every test under AddressSanitizer + UndefinedBehaviorSanitizer
#   make lint   clang-format and clang-tidy over the tree, 0 findings
#   make slurm-test  the README's Slurm job array on a one-machine cluster it starts (root)
#   make fuzz   the libFuzzer targets, FUZZ_SECONDS each (default 120; clang-14)

.PHONY: setup setup-demo configure build demo test slurm-test bench asan lint fuzz clean

JOBS ?= $(shell nproc)
OUT ?= out

setup:
	@bash scripts/setup.sh test

setup-demo:
	@bash scripts/setup.sh demo

configure: setup
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

# The demo configures its own preset (no tests, no benchmarks, so none of
# their packages) and builds only the program and its plug-ins, quietly (the
# log is kept; shown in part only when the build fails), so that its
# summary is what the terminal ends with.
demo: setup-demo
	@cmake --preset demo >/dev/null
	@echo "demo: building qvhost and the plug-ins (log: build/demo/build.log)"
	@cmake --build --preset demo -j $(JOBS) >build/demo/build.log 2>&1 || \
	  { tail -n 40 build/demo/build.log; echo "demo: the build failed; see build/demo/build.log"; exit 1; }
	@bash scripts/demo.sh build/demo "$(OUT)"

test: build
	@bash scripts/test-setup.sh build/default
	@ctest --preset default -j $(JOBS)

# Apart from ctest: it starts daemons as root, on ports of its own.
slurm-test: build
	@bash scripts/slurm-test.sh build/default

bench: build
	@cmake --build --preset default --target bench

asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@bash scripts/test-setup.sh build/asan
	@ctest --preset asan -j $(JOBS)

lint: build
	@bash scripts/lint.sh build/default

fuzz: setup
	@bash scripts/fuzz.sh

clean:
	rm -rf build out
