# The two commands a fresh Debian machine needs:
#   make demo   installs what the demo needs, builds, renders the demo
#   make test   installs everything, builds, runs every test
# and the everyday loop:
#   make check  the native suite without the editors and the browser
# Areas add their own packages, targets and test steps in mk/*.mk.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build/release

# Three tiers of packages; fragments append theirs to the narrowest that
# holds them. BUILD_PACKAGES: the build and the demo. CHECK_PACKAGES: the
# native suite apart from the editors and the browser (make check).
# APT_PACKAGES: every other test step (make test installs all three).
BUILD_PACKAGES := cmake g++ make pkg-config
CHECK_PACKAGES := googletest libgtest-dev libgmock-dev libbenchmark-dev python3
APT_PACKAGES :=
# Test steps run after the native suite; fragments append theirs.
EXTRA_TESTS :=
# Other targets that need every package and a build with tests and benchmarks.
FULL_TARGETS :=
# Passed to every `cmake --preset`; fragments use it too.
CMAKE_OPTIONS ?=

-include mk/*.mk

# What `make deps` installs: the build's packages, unless a target asks for more.
DEPS := $(BUILD_PACKAGES)
TEST_OPTIONS := -DDRAVELIN_WERROR=ON -DBUILD_TESTING=ON -DDRAVELIN_BUILD_BENCH=ON

# Every build a test target makes, whatever its preset, treats warnings as
# errors, so CI fails on a new warning, and has the tests and benchmarks;
# make build and make demo leave the settings a build folder already has, and
# a first build has neither tests nor benchmarks.
check: DEPS = $(BUILD_PACKAGES) $(CHECK_PACKAGES)
check: CMAKE_OPTIONS += $(TEST_OPTIONS)
test test-native $(EXTRA_TESTS) $(FULL_TARGETS): DEPS = $(BUILD_PACKAGES) $(CHECK_PACKAGES) $(APT_PACKAGES)
test test-native $(EXTRA_TESTS) $(FULL_TARGETS): CMAKE_OPTIONS += $(TEST_OPTIONS)

.PHONY: all deps build demo check test test-native clean

all: build

deps:
	@scripts/install-deps.sh $(sort $(DEPS))

build: deps
	cmake --preset release $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF -DDRAVELIN_BUILD_BENCH=OFF) $(CMAKE_OPTIONS)
	cmake --build --preset release -j $(JOBS)

demo: build
	$(DEMO_COMMAND)

check: build
	ctest --preset release -j $(JOBS) -LE 'editors|browser'

test-native: build
	ctest --preset release -j $(JOBS)

test: test-native
	@for t in $(EXTRA_TESTS); do $(MAKE) --no-print-directory $$t || exit 1; done
	@echo "make test: all suites passed"

clean:
	rm -rf build
