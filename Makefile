# Everything a fresh machine needs: `make demo` converts the sample, `make test` tests.
BUILD ?= build
DEMO_OUT ?= out/demo
# Seconds each fuzz target runs under `make fuzz`.
FUZZ_SECONDS ?= 60

.PHONY: all build demo test unit-test asan-test browser-test bench fuzz clean

all: build

build:
	scripts/setup.sh $(BUILD)

demo: build
	mkdir -p $(DEMO_OUT)
	$(BUILD)/plenwick /w /d=$(DEMO_OUT) examples/sample.enex
	@echo "Pages written to $(DEMO_OUT)/"

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j 2

asan-test:
	scripts/setup.sh build-asan -DPLENWICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cd build-asan && ctest --output-on-failure -j 2

test: unit-test asan-test browser-test

# Opens a converted page in headless Chromium (installs chromium and playwright-core).
browser-test: build
	tests/browser/run.sh $(BUILD)

bench: build
	bench/run.sh

fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz out
