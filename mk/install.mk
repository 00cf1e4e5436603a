# make install [PREFIX=/usr/local] [DESTDIR=...]: everything a user runs:
#   bin/dravelin, and lib/dravelin/Dravelin.so and dravelin_images.so, which it
#   finds relative to itself
#   lib/frei0r-1/dravelin.so and dravelin_mix.so
#   share/kdenlive/{effects,transitions}/ and share/shotcut/qml/filters/dravelin/
# make package: the same as a Debian package for /usr, build/release/dravelin_*.deb.
# make test-install: both targets as a user runs them, into build/stage/, and
# lintian on the package: an error or a warning fails it.
# (editors/tests/ checks what they lay out, case by case, in the native suite.)
APT_PACKAGES += dpkg-dev fakeroot lintian
EXTRA_TESTS += test-install

PREFIX ?= /usr/local
STAGE := build/stage

.PHONY: install package test-install

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: build
	cd $(BUILD) && cpack -G DEB

test-install: build
	rm -rf $(STAGE)
	$(MAKE) --no-print-directory install PREFIX=/usr DESTDIR=$(CURDIR)/$(STAGE)
	$(STAGE)/usr/bin/dravelin render --size 64x48 --completion 0.5 --output $(STAGE)/wipe.png
	$(MAKE) --no-print-directory package
	dpkg-deb --info $(BUILD)/dravelin_*.deb
	dpkg-deb --contents $(BUILD)/dravelin_*.deb
	lintian --fail-on error,warning $(BUILD)/dravelin_*.deb
	@echo "test-install: make install and make package work, lintian finds nothing"
