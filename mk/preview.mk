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
# (bench/PreviewBench.cpp; the figures in BENCHMARKS.md).
.PHONY: bench-preview

bench-preview: build
	$(BUILD)/bench/dravelin_preview_bench --benchmark_repetitions=5 \
		--benchmark_report_aggregates_only=true
