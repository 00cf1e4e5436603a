# The two commands a fresh Debian machine needs:
#   make demo   installs what is missing, builds, renders the demo
#   make test   installs what is missing, builds, runs every test
# Areas add their own packages, targets and test steps in mk/*.mk.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release

# Packages every build needs; fragments append theirs.
APT_PACKAGES := cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
# Test steps run after the native suite; fragments append theirs.
EXTRA_TESTS :=
# Passed to every `cmake --preset`; fragments use it too.
CMAKE_OPTIONS ?=

-include mk/*.mk

# Every build a test target makes, whatever its preset, treats warnings as
# errors, so CI fails on a new warning; make build and make demo leave the
# setting a build folder already has.
test test-native $(EXTRA_TESTS): CMAKE_OPTIONS += -DDRAVELIN_WERROR=ON

.PHONY: all deps build demo test test-native clean

all: build

deps:
	@scripts/install-deps.sh $(sort $(APT_PACKAGES))

build: deps
	cmake --preset release $(CMAKE_OPTIONS)
	cmake --build --preset release -j $(JOBS)

demo: build
	$(DEMO_COMMAND)

test-native: build
	ctest --preset release -j $(JOBS)

test: test-native
	@for t in $(EXTRA_TESTS); do $(MAKE) --no-print-directory $$t || exit 1; done
	@echo "make test: all suites passed"

clean:
	rm -rf build
