# The effect, the stand-in host and their tests cross-built for 64-bit Arm
# Linux and run under qemu-user: the sampler's plain integer paths, which
# must give the same pixels as the SSE2 ones (the hash tables are the same).
# GoogleTest is built from the sources of Debian's googletest package.
APT_PACKAGES += g++-aarch64-linux-gnu qemu-user
EXTRA_TESTS += test-arm64

.PHONY: test-arm64

test-arm64: deps
	@command -v aarch64-linux-gnu-g++ >/dev/null || { echo "test-arm64: the cross compiler is missing (Debian package g++-aarch64-linux-gnu)" >&2; exit 1; }
	@command -v qemu-aarch64 >/dev/null || { echo "test-arm64: qemu-aarch64 is missing (Debian package qemu-user)" >&2; exit 1; }
	cmake --preset arm64 $(CMAKE_OPTIONS)
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS) --no-tests=error
