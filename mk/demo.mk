# make demo: the dravelin tool renders the built-in test picture into
# build/demo/: the contact sheet of the whole transition, and one frame.
# make docs-sheet: remakes the README's sheet, docs/sheet.png.
APT_PACKAGES += libopenimageio-dev ffmpeg

DEMO_DIR := build/demo
DRAVELIN := $(BUILD)/dravelin

DEMO_COMMAND = @mkdir -p $(DEMO_DIR) && \
	$(DRAVELIN) sheet --output $(DEMO_DIR)/sheet.png && \
	$(DRAVELIN) render --completion 40% --center 40%,45% --background checker \
		--output $(DEMO_DIR)/frame.png && \
	echo "demo: the transition at 0..100 %, forward and reverse: $(DEMO_DIR)/sheet.png" && \
	echo "demo: one frame at 40 % over a checkerboard:           $(DEMO_DIR)/frame.png"

.PHONY: docs-sheet

docs-sheet: build
	$(DRAVELIN) sheet --size 640x360 --tile 112 --output docs/sheet.png
