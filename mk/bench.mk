# Benchmarks (bench/): built by every build, run only from here.
#   make bench            the whole suite; Google Benchmark's JSON in build/bench.json
#   make bench-xfade      ours against ffmpeg's xfade circleopen, 3840x2160 8-bit
#   make bench-callgrind  instructions per pixel of a small single-threaded render
#   make bench-e2e        whole jobs: dravelin sequence against ffmpeg alone,
#                         the frei0r filter in ffmpeg against xfade circleopen
#                         (E2E_ROUNDS turns, 5 by default)
#   make bench-join       dravelin join against ffmpeg's xfade + acrossfade, 1080p clips
#   make bench-join-many  whole edits: memory for 3 and 1,000 stills and 2 and 20
#                         clips, time against a generated xfade + acrossfade chain
#                         (JOIN_ROUNDS turns, 1 by default)
#   make bench-copy       join --copy auto of two long 1080p clips, H.264 and HEVC
#                         (COPY_CODECS), against 10-second cuts plus ffmpeg's concat
#                         copy, --copy never and xfade + acrossfade, and of clips six
#                         times as long (COPY_MINUTES, 10 by default; COPY_ROUNDS, 1)
# BENCH_FILTER picks benchmarks by a regular expression (quoted for the
# shell here), BENCH_ARGS passes more options to the suite, e.g.
#   make bench BENCH_FILTER='Floor/3840x2160|Render/3840x2160/8bit/high'
APT_PACKAGES += ffmpeg
FULL_TARGETS += bench bench-xfade bench-callgrind bench-e2e bench-join bench-join-many bench-copy

BENCH_REPETITIONS ?= 3
BENCH_FILTER ?= .
BENCH_ARGS ?=
BENCH_JSON := build/bench.json
E2E_ROUNDS ?= 5
COPY_MINUTES ?= 10
COPY_ROUNDS ?= 1
COPY_CODECS ?= h264 hevc
JOIN_ROUNDS ?= 1

.PHONY: bench bench-xfade bench-callgrind bench-e2e bench-join bench-join-many bench-copy

bench: build
	$(BUILD)/bench/dravelin_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
		--benchmark_report_aggregates_only=true \
		--benchmark_out=$(BENCH_JSON) --benchmark_out_format=json \
		--benchmark_filter='$(BENCH_FILTER)' $(BENCH_ARGS)
	@echo "bench: results in $(BENCH_JSON)"

bench-xfade: build
	bench/side_by_side.sh $(BUILD)/bench/dravelin_render_frames

bench-callgrind: build
	bench/callgrind.sh $(BUILD)/bench/dravelin_render_frames

bench-e2e: build
	bench/end_to_end.sh $(BUILD) $(E2E_ROUNDS)

bench-join: build
	bench/join_side_by_side.sh $(BUILD)/dravelin

bench-join-many: build
	bench/join_many.sh $(BUILD)/dravelin $(JOIN_ROUNDS)

bench-copy: build
	for codec in $(COPY_CODECS); do \
		bench/join_copy.sh $(BUILD)/dravelin $(COPY_MINUTES) $(COPY_ROUNDS) $$codec || exit 1; \
	done
