# make install [PREFIX=/usr/local] [DESTDIR=...]: everything a user runs:
#   bin/dravelin, and lib/dravelin/Dravelin.so, which it finds relative to itself
#   lib/frei0r-1/dravelin.so and dravelin_mix.so
#   share/kdenlive/{effects,transitions}/ and share/shotcut/qml/filters/dravelin/
# make package: the same as a Debian package for /usr, build/release/dravelin_*.deb.
APT_PACKAGES += dpkg-dev fakeroot

PREFIX ?= /usr/local

.PHONY: install package

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: build
	cd $(BUILD) && cpack -G DEB
