# Two commands set up a fresh machine: `make run` and `make test`.
BUILD_DIR  ?= build
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR   ?= build-fuzz
FUZZ_SECONDS ?= 60
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# The sanitizer build optimises less and keeps only line tables: it compiles quicker
# than -O2 -g and its reports still name file and line.
SANITIZE_FLAGS ?= -O1 -g1 -DNDEBUG

.PHONY: setup configure build run test test-sanitize fuzz bench demo package format clean

setup:
	@./scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/larkspan

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_FLAGS)" -DLARKSPAN_SANITIZE=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	JOBS=$(JOBS) ./scripts/run-sanitized-tests $(SANITIZE_DIR)

# Each libFuzzer target of fuzz/ for FUZZ_SECONDS seconds; fails on any finding.
fuzz: setup
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPAN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_ARGS) >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/run-fuzz $(FUZZ_DIR)

bench: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	./scripts/run-benchmarks $(BUILD_DIR)

demo: build
	./scripts/demo $(BUILD_DIR)

# The Debian package of the built tree: $(BUILD_DIR)/larkspan_<version>_<arch>.deb
package: build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	@find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
