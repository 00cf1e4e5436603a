# make package: one Debian package holding what make install lays out under
# /usr. dpkg-shlibdeps works out Depends from the installed binaries (libc,
# the C++ runtime, OpenImageIO's runtime library); ffmpeg, which the tool
# runs for videos, is recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ombrelle effects team <effects@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Quav Dravelin radial wipe: render tool, frei0r plug-ins, Kdenlive and Shotcut files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kdenlive, shotcut, melt, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The dravelin command renders the Quav Dravelin transition into images and videos.\n\
The frei0r filter and mixer bring it to ffmpeg, melt, Kdenlive, Shotcut and GStreamer;\n\
Kdenlive and Shotcut get panels with keyframes for it.")
include(CPack)
