# Two entry points for a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts the app
#   make test   installs what is missing, builds, runs every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps configure clean sanitize-test

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/velmora

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Engine and core tests once more under ASan and UBSan.
sanitize-test: deps
	@cmake -S . -B build-asan -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600 -L 'engine|core'

clean:
	rm -rf $(BUILD) build-asan
