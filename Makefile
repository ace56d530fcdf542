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

# Every test once more (engine, core, the app and its scenes) in one build
# under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, on
# the offscreen platform, without the precompiled header, so that every file
# is also built from only what it includes. Only leaks inside the libraries
# under Qt are suppressed (cmake/lsan.supp), never ours. The real-tools tests stay out:
# minutes of whisper-cli and llama-server, and they hold ports other tests probe.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen

sanitize-test: deps
	@cmake -S . -B build-asan -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON -DVELMORA_PCH=OFF -DVELMORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 -LE realtools

clean:
	rm -rf $(BUILD) build-asan
