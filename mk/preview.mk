# dravelin preview (tool/preview/): the library
# of its HTTP server, and the headless Chromium with its driver that the
# page's test (tool/tests/preview_page.py, run by ctest) drives.
# make docs-preview: remakes the README's screenshot, docs/preview.png.
BUILD_PACKAGES += libmicrohttpd-dev
APT_PACKAGES += chromium chromium-driver
FULL_TARGETS += docs-preview bench-preview

.PHONY: docs-preview

# The build folder on PATH: the page's command lines then say `dravelin`.
docs-preview: build
	PATH="$(CURDIR)/$(BUILD):$$PATH" python3 tool/tests/preview_page.py --tool $(BUILD)/dravelin --size 1280x720 \
		--screenshot docs/preview.png

# make bench-preview: one preview frame, render and PNG encoding, at 1920x1080
# (bench/PreviewBench.cpp); then the preview of a join of two 1080p H.264
# clips: scrubs, jumps and play (bench/preview_join.py, PREVIEW_ROUNDS turns,
# 3 by default). The figures in BENCHMARKS.md.
# make docs-preview-join: remakes the README's screenshot of a join's
# preview, docs/preview-join.png.
PREVIEW_ROUNDS ?= 3
.PHONY: bench-preview docs-preview-join
FULL_TARGETS += docs-preview-join

bench-preview: build
	$(BUILD)/bench/dravelin_preview_bench --benchmark_repetitions=5 \
		--benchmark_report_aggregates_only=true
	python3 bench/preview_join.py $(BUILD)/dravelin $(PREVIEW_ROUNDS)

docs-preview-join: build
	PATH="$(CURDIR)/$(BUILD):$$PATH" python3 tool/tests/preview_join.py --tool $(BUILD)/dravelin \
		--clip-size 1280x720 --screenshot docs/preview-join.png
