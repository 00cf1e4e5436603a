# The native suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (first report aborts), and the tests that render on several threads under
# ThreadSanitizer. Both presets build with clang; the effect library is built
# with the same flags and takes the sanitizer runtime from the test program
# that loads it.
APT_PACKAGES += clang libclang-rt-14-dev
EXTRA_TESTS += test-asan test-tsan

# ctest regex of the tests that run on several threads: every render through
# the stand-in host (its iterate is threaded), the load test, the tests
# named for threads or concurrency, and the tool's frame pipeline.
TSAN_TESTS ?= Load|Render|BadHostValues|Thread|Concurren|Frames

SANITIZER_ENV := ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: test-asan test-tsan

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --preset asan -j $(JOBS) --no-tests=error

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --preset tsan -j $(JOBS) --no-tests=error -R '$(TSAN_TESTS)'
