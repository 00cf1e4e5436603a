# Bounded libFuzzer runs under ASan and UBSan, each from its seed corpus:
# dravelin_fuzz (fuzz/HostFuzz.cpp, seeds in fuzz/corpus) over the effect
# and the stand-in host, then dravelin_tool_fuzz (fuzz/ToolFuzz.cpp, seeds
# in fuzz/tool-corpus) over the tool's parsers; FUZZ_SECONDS is shared
# between them, and each prints how many inputs ran. New inputs go to
# build/fuzz/corpus and build/fuzz/tool-corpus, a failing input to
# build/fuzz/artifacts (tool- in front for the tool's); the target run on
# FILE replays one. Longer runs: make test-fuzz FUZZ_SECONDS=3600.
# fuzz/seeds.py and fuzz/tool_seeds.py rewrite the seed corpora.
APT_PACKAGES += clang libclang-rt-14-dev
EXTRA_TESTS += test-fuzz

FUZZ_SECONDS ?= 120
FUZZ_DIR := build/fuzz
# Each target gets half, and at least a second: 0 would mean no limit.
FUZZ_HOST_SECONDS = $(shell echo $$(( ($(FUZZ_SECONDS) + 1) / 2 )))
FUZZ_TOOL_SECONDS = $(shell echo $$(( $(FUZZ_SECONDS) > 1 ? $(FUZZ_SECONDS) / 2 : 1 )))

.PHONY: test-fuzz

# $(call fuzz_run,TARGET,SECONDS,NAME,SEEDS): NAME names its corpus, log and
# artifacts under $(FUZZ_DIR).
define fuzz_run
	@mkdir -p $(FUZZ_DIR)/$(3)corpus $(FUZZ_DIR)/artifacts
	@echo "fuzzing $(1) for $(2) s"
	@rc=0; UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	$(FUZZ_DIR)/fuzz/$(1) -max_total_time=$(2) -timeout=20 \
		-rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$(3) \
		$(FUZZ_DIR)/$(3)corpus $(4) > $(FUZZ_DIR)/$(3)fuzz.log 2>&1 || rc=$$?; \
	runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_DIR)/$(3)fuzz.log); \
	if [ $$rc -ne 0 ] || [ -z "$$runs" ]; then \
		tail -n 60 $(FUZZ_DIR)/$(3)fuzz.log; \
		echo "test-fuzz: $(1) FAILED (exit $$rc); log: $(FUZZ_DIR)/$(3)fuzz.log" >&2; exit 1; \
	fi; \
	echo "test-fuzz: $(1): $$runs executions in $(2) s, no failure"
endef

test-fuzz: deps
	cmake --preset fuzz $(CMAKE_OPTIONS)
	cmake --build --preset fuzz -j $(JOBS) --target dravelin_fuzz dravelin_tool_fuzz
	$(call fuzz_run,dravelin_fuzz,$(FUZZ_HOST_SECONDS),,fuzz/corpus)
	$(call fuzz_run,dravelin_tool_fuzz,$(FUZZ_TOOL_SECONDS),tool-,fuzz/tool-corpus)
