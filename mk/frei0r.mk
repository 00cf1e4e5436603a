# The frei0r plug-ins (frei0r/): the header to build them and the hosts their
# tests run in (ctest runs those tests with the native suite). make install
# (mk/install.mk) puts dravelin.so and dravelin_mix.so into
# $(PREFIX)/lib/frei0r-1/, a folder both ffmpeg and MLT search by default for
# PREFIX /usr/local or /usr.
BUILD_PACKAGES += frei0r-plugins-dev
CHECK_PACKAGES += ffmpeg melt
