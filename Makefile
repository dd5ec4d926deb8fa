# Entry points: `make run` renders the bundled example, `make test` builds and runs every test
# (plain and with AddressSanitizer + UndefinedBehaviorSanitizer).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: deps build build-asan test test-plain test-asan test-fuzz test-valgrind test-windows \
        test-slow fuzz lint run windows bench clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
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
test-fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)

fuzz: test-fuzz

# Static analysis of the module's own source.
MODULE_DIRS = effects vexUtils host platform
lint: deps
	cppcheck --quiet --error-exitcode=1 --inline-suppr --enable=warning,performance,portability \
	  --std=c++17 $(addprefix -I ,$(MODULE_DIRS) effects/effPlasma platform/d3dx8) $(MODULE_DIRS)

# The four Windows builds of the module, run on real Direct3D 8 under Wine against reference
# hashes from the Linux build (windows/test.sh).
test-windows: build
	JOBS=$(JOBS) windows/test.sh $(BUILD)

# vexhost on every example and scene under valgrind's memcheck: no error, no leak.
test-valgrind: build
	scripts/valgrind-vexhost.sh $(BUILD)

test: lint test-plain test-asan test-fuzz test-valgrind test-windows

# For engine developers: the Windows DLLs, import libraries and headers in dist/windows/.
windows: deps
	JOBS=$(JOBS) windows/dist.sh

# The full exactness sets, too slow for every run: the generator over every power-of-two size
# pair from 1 x 1 to 4096 x 4096 and every frame of its period, and the box mip filter up to
# 4096 on a side.
test-slow: build
	$(BUILD)/bin/test_plasma_exact --gtest_also_run_disabled_tests --gtest_filter='PlasmaExactFull.*'
	cmake --build $(BUILD) --target test_d3dx_filter_exact_full
	$(BUILD)/bin/test_d3dx_filter_exact_full

# Every benchmark, printed as one table (bench/run.sh); speed targets live there, not in tests.
bench: build
	bench/run.sh $(BUILD)

# The main job: the bundled example through the reference host, written to out/plasma.gif.
run: build
	$(BUILD)/bin/vexhost examples/plasma.params -o out/plasma.gif

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-win dist
