# Entry points: `make run` renders the bundled example (and installs and builds only what that
# needs), `make test` builds everything and runs every test (plain, with AddressSanitizer +
# UndefinedBehaviorSanitizer, fuzzing, valgrind, the Windows builds under Wine, the install).
# Each target installs the Debian package groups it needs (scripts/install-deps.sh) first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
PREFIX ?= /usr/local
DEPS = scripts/install-deps.sh

# What rendering needs of the tree: the module, the engine libraries with the Win32 heap
# stand-in under them, vexhost and vexpal.
RUN_TARGETS = effPlasma hxKernel hxFileIO hxMemLeak vexWin32 vexhost vexpal
# `make run` and `make test` share $(BUILD); each configures it with the options it needs, so
# switching between them only reconfigures (and builds what the other left out).
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps deps-run deps-viewer deps-install deps-build deps-windows deps-test-windows \
        deps-dist deps-all build-run build build-asan run viewer install dist test test-plain test-asan test-fuzz \
        test-valgrind test-windows test-install test-slow fuzz lint windows bench clean

deps-run:
	@$(DEPS) run
deps-viewer:
	@$(DEPS) run viewer
deps-install:
	@$(DEPS) run viewer video install
deps-build:
	@$(DEPS) run video test
deps-windows:
	@$(DEPS) run windows
deps-test-windows:
	@$(DEPS) run test windows
deps-dist:
	@$(DEPS) run viewer video install windows
deps-all:
	@$(DEPS) run viewer video install test windows
deps: deps-all

# Tests and benchmarks off: neither GoogleTest nor Google Benchmark is needed to configure.
build-run: deps-run
	$(CONFIGURE) -DVEX_BUILD_TESTS=OFF -DVEX_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

# The main job: one seamless loop of the bundled example through the reference host, written
# to out/plasma.gif.
run: build-run
	$(BUILD)/bin/vexhost --loop examples/plasma.params -o out/plasma.gif

# The live viewer on the bundled example (needs a display): rendering's build with SDL2 found.
viewer: deps-viewer build-run
	$(BUILD)/bin/vexhost --window examples/plasma.params

# What is installed is the tools to use, so vexhost gets its viewer. Install rules may name more
# than rendering builds, so the whole tests-off tree is built first, as CMake's own install
# target would.
install: deps-install build-run
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The release archives, Linux and Windows (scripts/dist.sh).
dist: deps-dist
	JOBS=$(JOBS) scripts/dist.sh

build: deps-build
	$(CONFIGURE) -DVEX_BUILD_TESTS=ON -DVEX_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps-build
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX_SANITIZE=ON -DVEX_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The fuzzers (palette files, parameter text, the whole effect), for a bounded total time split
# over them; `make fuzz FUZZ_SECONDS=1800` runs them longer.
FUZZ_SECONDS ?= 60
test-fuzz: deps-build
	fuzz/run.sh $(FUZZ_SECONDS)

fuzz: test-fuzz

# Formatting (clang-format) and static analysis (cppcheck) of the whole tree, the Windows
# builds' sources included through their compile databases (scripts/lint.sh). The build folder is
# configured (not built) for its compile database.
lint: deps-build deps-windows
	$(CONFIGURE) -DVEX_BUILD_TESTS=ON -DVEX_BUILD_BENCH=ON >/dev/null
	JOBS=$(JOBS) scripts/lint.sh $(BUILD)

# The four Windows builds of the module, run on real Direct3D 8 under Wine against reference
# hashes from the Linux build (windows/test.sh).
test-windows: deps-test-windows build
	JOBS=$(JOBS) windows/test.sh $(BUILD)

# vexhost on every example and scene under valgrind's memcheck: no error, no leak.
test-valgrind: build
	scripts/valgrind-vexhost.sh $(BUILD)

# The build installed into a temporary prefix, the prefix moved, and vexhost run from there.
test-install: deps-all build
	scripts/test-install.sh $(BUILD)

# Every group is installed at once first, so a fresh machine sees one apt-get run.
test: deps-all lint test-plain test-asan test-fuzz test-valgrind test-windows test-install

# For engine developers: the Windows DLLs, import libraries and headers in dist/windows/.
windows: deps-windows
	JOBS=$(JOBS) windows/dist.sh

# The full exactness sets, too slow for every run: the generator over every power-of-two size
# pair from 1 x 1 to 4096 x 4096 and every frame of its period, and the box mip filter up to
# 4096 on a side.
test-slow: build
	$(BUILD)/bin/test_plasma_exact --gtest_also_run_disabled_tests --gtest_filter='PlasmaExactFull.*'
	cmake --build $(BUILD) --target test_d3dx_filter_exact_full
	$(BUILD)/bin/test_d3dx_filter_exact_full

# Every benchmark, printed as one table (bench/run.sh): each case against the floor (the best
# single write of its bytes) and memcpy, timed in turns on the same buffers; it fails, saying
# so, when memcpy against memcpy is off 1.00 by more than 0.05. Two builds side by side:
# bench/compare.sh OLD_BUILD NEW_BUILD. Speed targets live there, not in tests.
bench: build
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz build-win build-dist dist
