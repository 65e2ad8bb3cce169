# Two commands set up a fresh machine: `make run` and `make test`.
BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: setup configure build run test bench demo package format clean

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
	rm -rf $(BUILD_DIR)
