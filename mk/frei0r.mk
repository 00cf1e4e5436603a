# The frei0r plug-ins (frei0r/): the header to build them, the hosts their
# tests run in (ctest runs those tests with the native suite), and
#   make install [PREFIX=/usr/local] [DESTDIR=...]
# which puts dravelin.so and dravelin_mix.so into $(PREFIX)/lib/frei0r-1/,
# a folder both ffmpeg and MLT search by default for PREFIX /usr/local or /usr.
APT_PACKAGES += frei0r-plugins-dev ffmpeg melt

PREFIX ?= /usr/local

.PHONY: install

install:: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --component frei0r --strip
