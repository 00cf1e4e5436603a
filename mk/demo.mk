# make demo: the dravelin tool renders the built-in test picture into
# build/demo/: the contact sheet of the whole transition, one frame, and a
# two-second video of the transition.
# make docs-sheet: remakes the README's pictures, docs/sheet.png and the
# animated docs/wipe.gif.
BUILD_PACKAGES += libopenimageio-dev ffmpeg nlohmann-json3-dev
# join copies coded packets with FFmpeg's own libraries.
BUILD_PACKAGES += libavformat-dev libavcodec-dev libavutil-dev libavfilter-dev libswscale-dev
# The join tests read copied HEVC with a second decoder, libde265's dec265.
CHECK_PACKAGES += libde265-examples

DEMO_DIR := build/demo
DRAVELIN := $(BUILD)/dravelin

DEMO_COMMAND = @mkdir -p $(DEMO_DIR) && \
	$(DRAVELIN) sheet --output $(DEMO_DIR)/sheet.png && \
	$(DRAVELIN) render --completion 40% --center 40%,45% --background checker \
		--output $(DEMO_DIR)/frame.png && \
	$(DRAVELIN) sequence --frames 48 --fps 24 --background checker \
		--output $(DEMO_DIR)/wipe.mp4 && \
	echo "demo: the transition at 0..100 %, forward and reverse: $(DEMO_DIR)/sheet.png" && \
	echo "demo: one frame at 40 % over a checkerboard:           $(DEMO_DIR)/frame.png" && \
	echo "demo: the transition over two seconds, 1920x1080:      $(DEMO_DIR)/wipe.mp4"

.PHONY: docs-sheet

docs-sheet: build
	$(DRAVELIN) sheet --size 640x360 --tile 112 --output docs/sheet.png
	$(DRAVELIN) sequence --size 320x180 --frames 36 --fps 18 --background checker \
		--output docs/wipe.gif
