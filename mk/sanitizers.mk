# The native suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (first report aborts), and the tests that render on several threads under
# ThreadSanitizer. Both presets build with clang; the effect library is built
# with the same flags and takes the sanitizer runtime from the test program
# that loads it.
APT_PACKAGES += clang libclang-rt-14-dev
EXTRA_TESTS += test-asan test-tsan

# ThreadSanitizer runs the tests labelled `threads`. The rule: every test
# whose code starts threads, directly or through the stand-in host (any render
# runs its iterate on the host's pool), carries the ctest label `threads` -
# gtest_discover_tests(... PROPERTIES LABELS threads) for a test program,
# set_tests_properties(... PROPERTIES LABELS threads) for add_test. A new
# test program that renders must add it, or TSan never sees it.
TSAN_LABEL ?= threads

# fast_unwind_on_malloc=0: a leak's whole stack, through libraries built
# without frame pointers, so that lsan.supp can name where it happened.
# intercept_tls_get_addr=0: clang 14's runtime takes some of glibc 2.36's
# dynamic TLS blocks for an older layout and records a range such as
# 0x166b-0x2c0000276d, whose scan at exit crashes LeakSanitizer's tracer
# ("Tracer caught signal 11"). Those blocks are heap chunks reachable from the
# thread's vector, so the leak check still sees what they point to.
SANITIZER_ENV := ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tool/tests/lsan.supp:print_suppressions=0 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: test-asan test-tsan

test-asan: deps
	cmake --preset asan $(CMAKE_OPTIONS)
	cmake --build --preset asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --preset asan -j $(JOBS) --no-tests=error

test-tsan: deps
	cmake --preset tsan $(CMAKE_OPTIONS)
	cmake --build --preset tsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --preset tsan -j $(JOBS) --no-tests=error -L '^$(TSAN_LABEL)$$'
