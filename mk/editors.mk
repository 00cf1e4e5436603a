# The editors and GStreamer that editors/tests/ runs the plug-ins in (ctest
# runs those tests with the native suite), on a virtual screen driven over
# D-Bus and xdotool.
#   make docs-kdenlive   remakes docs/kdenlive-panel.png, the screenshot of
#                        Kdenlive's panel that the Kdenlive test takes
#   make docs-shotcut    remakes docs/shotcut-panel.png, the Shotcut test's
#                        screenshot of the keyframed panel
APT_PACKAGES += kdenlive shotcut melt gstreamer1.0-tools gstreamer1.0-plugins-base \
	gstreamer1.0-plugins-good gstreamer1.0-plugins-bad ges1.0-tools xvfb xauth xdotool \
	dbus-daemon libglib2.0-bin
FULL_TARGETS += docs-kdenlive docs-shotcut

.PHONY: docs-kdenlive docs-shotcut

docs-kdenlive: build
	ctest --preset release -R '^editors\.kdenlive$$' --output-on-failure
	cp $(BUILD)/editors/kdenlive-panel.png docs/kdenlive-panel.png

docs-shotcut: build
	ctest --preset release -R '^editors\.shotcut$$' --output-on-failure
	cp $(BUILD)/editors/shotcut-panel.png docs/shotcut-panel.png
