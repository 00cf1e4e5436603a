# The Windows deliverables, cross-built with MinGW-w64 (posix threads) and
# tested under 64-bit Wine: Dravelin.aex, and the frei0r plug-ins as DLLs
# with the editors' files in build/windows/Dravelin-frei0r-VERSION-windows.zip
# (its INSTALL.txt gives the steps for Shotcut and Kdenlive). The tests: the
# native suite's of the effect and the host and of the frei0r plug-ins, hash
# tables included, the DLLs' own, and the zip's contents.
# wine64 is the loader; wine provides the `wine` command that runs it.
APT_PACKAGES += g++-mingw-w64-x86-64 wine wine64
EXTRA_TESTS += test-windows

.PHONY: test-windows

test-windows: deps
	@command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "test-windows: MinGW-w64 is missing (Debian package g++-mingw-w64-x86-64)" >&2; exit 1; }
	@command -v wine >/dev/null || { echo "test-windows: wine is missing (Debian packages wine and wine64)" >&2; exit 1; }
	cmake --preset windows $(CMAKE_OPTIONS)
	@# The Wine prefix first: test discovery during the build runs the test
	@# programs under Wine, and should not spend its time limit creating it.
	tests/windows/wine-run.sh $(CURDIR)/build/windows/wineprefix cmd.exe /c exit
	cmake --build --preset windows -j $(JOBS)
	@# Under Wine a test that starts threads in the plug-in has once been seen
	@# to hang, which its own run again does not repeat: such a test is
	@# stopped after 120 s and run once more, so a hang fails it only twice over.
	ctest --preset windows -j $(JOBS) --timeout 120 --repeat until-pass:2
