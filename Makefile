# Thin driver: CMake does the real build. Everything runs as root on a
# fresh Debian machine; missing tools are installed first.
BUILD   ?= build
WIN     := $(BUILD)/win
WIN64   := $(BUILD)/win64
NATIVE  := $(BUILD)/native
PREFIX  := $(BUILD)/wineprefix
JOBS    ?= 2
WINE_RUN := sh cmake/wine-env.sh $(PREFIX)

.PHONY: all toolchain build native demo test bench reader-bench run-bench fuzz clean

all: build

toolchain:
	@sh cmake/toolchain-install.sh

$(WIN)/CMakeCache.txt: | toolchain
	cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DTRACELOG_NATIVE_READER=$(abspath $(NATIVE))/reader/tracelog

$(WIN64)/CMakeCache.txt: | toolchain
	cmake -S . -B $(WIN64) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release

# The DLL, its tests, the demo and the bench for x86 and for x64.
build: toolchain $(WIN)/CMakeCache.txt $(WIN64)/CMakeCache.txt
	cmake --build $(WIN) -j $(JOBS)
	cmake --build $(WIN64) -j $(JOBS)

$(NATIVE)/CMakeCache.txt: | toolchain
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Debug

native: toolchain $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j $(JOBS)

# ARCH=x64 runs the 64-bit demo.
ARCH ?= x86
DEMO_BIN := $(if $(filter x64,$(ARCH)),$(WIN64),$(WIN))/bin
demo: build
	$(WINE_RUN) wine $(DEMO_BIN)/trace_demo.exe $(DEMO_ARGS)

# No test found is a failure, not an empty pass.
test: build native
	cd $(NATIVE) && ctest --output-on-failure --no-tests=error
	$(WINE_RUN) ctest --test-dir $(WIN) --output-on-failure --no-tests=error
	$(WINE_RUN) ctest --test-dir $(WIN64) --output-on-failure --no-tests=error

# The x86 and the x64 DLL, each against the platform in its own process,
# then their figures side by side (CSV in build/bench-x86.csv and
# build/bench-x64.csv).
bench: build reader-bench run-bench
	$(WINE_RUN) wine $(WIN)/bin/trace_bench.exe --csv bench.csv $(BENCH_ARGS)
	@cp $(WIN)/bin/bench.csv $(BUILD)/bench-x86.csv
	$(WINE_RUN) wine $(WIN64)/bin/trace_bench.exe --csv bench.csv $(BENCH_ARGS)
	@cp $(WIN64)/bin/bench.csv $(BUILD)/bench-x64.csv
	@cmake -DX86=$(BUILD)/bench-x86.csv -DX64=$(BUILD)/bench-x64.csv -P bench/side_by_side.cmake

# tracelog run: what the hook costs a program's socket calls, for an x86
# and an x64 program (CSV in build/run-bench-x86.csv and -x64.csv), with
# the machine's load at the start.
run-bench: build
	@echo "load average: $$(cut -d' ' -f1-3 /proc/loadavg)"
	$(WINE_RUN) wine $(WIN)/bin/run_bench.exe --csv $(BUILD)/run-bench-x86.csv $(RUN_BENCH_ARGS)
	$(WINE_RUN) wine $(WIN64)/bin/run_bench.exe --csv $(BUILD)/run-bench-x64.csv $(RUN_BENCH_ARGS)

# The reader on a large log made from demo logs, beside wc -l and grep -c:
# an optimised native build without sanitizers. READER_BENCH_MIB sets the
# log's size (the log is kept in $(READER_BENCH) and reused).
READER_BENCH     := $(BUILD)/reader-bench
READER_BENCH_MIB ?= 1024
reader-bench: toolchain
	cmake -S . -B $(READER_BENCH) -DCMAKE_BUILD_TYPE=Release -DTRACELOG_SANITIZE=OFF
	cmake --build $(READER_BENCH) -j $(JOBS) --target tracelog_cli reader_bench
	$(READER_BENCH)/reader/reader_bench --tracelog $(READER_BENCH)/reader/tracelog \
	    --log $(READER_BENCH)/bench.log --size $(READER_BENCH_MIB) \
	    --csv $(BUILD)/reader-bench.csv tests/reader/data/*.log

# Fuzzing of the pure formatters: clang, libFuzzer, ASan and UBSan.
FUZZ     := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
fuzz: toolchain
	@sh cmake/fuzz-toolchain-install.sh
	cmake -S . -B $(FUZZ) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRACELOG_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ) -j $(JOBS)
	sh tests/fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
