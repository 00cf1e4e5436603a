# A bounded libFuzzer run of dravelin_fuzz (fuzz/HostFuzz.cpp) from the seed
# corpus in fuzz/corpus, under ASan and UBSan; prints how many inputs ran.
# New inputs go to build/fuzz/corpus, a failing input to build/fuzz/artifacts;
# build/fuzz/fuzz/dravelin_fuzz FILE replays one. Longer runs:
# make test-fuzz FUZZ_SECONDS=3600. fuzz/seeds.py rewrites the seed corpus.
APT_PACKAGES += clang libclang-rt-14-dev
EXTRA_TESTS += test-fuzz

FUZZ_SECONDS ?= 120
FUZZ_DIR := build/fuzz

.PHONY: test-fuzz

test-fuzz: deps
	cmake --preset fuzz $(CMAKE_OPTIONS)
	cmake --build --preset fuzz -j $(JOBS) --target dravelin_fuzz
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/artifacts
	@echo "fuzzing for $(FUZZ_SECONDS) s"
	@rc=0; UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	$(FUZZ_DIR)/fuzz/dravelin_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=20 \
		-rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
		$(FUZZ_DIR)/corpus fuzz/corpus > $(FUZZ_DIR)/fuzz.log 2>&1 || rc=$$?; \
	runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_DIR)/fuzz.log); \
	if [ $$rc -ne 0 ] || [ -z "$$runs" ]; then \
		tail -n 60 $(FUZZ_DIR)/fuzz.log; \
		echo "test-fuzz: FAILED (exit $$rc); log: $(FUZZ_DIR)/fuzz.log" >&2; exit 1; \
	fi; \
	echo "test-fuzz: $$runs executions in $(FUZZ_SECONDS) s, no failure"
