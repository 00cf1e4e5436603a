# make package: one Debian package holding what make install lays out under
# /usr. dpkg-shlibdeps works out Depends from the installed binaries (libc,
# the C++ runtime, OpenImageIO's and libmicrohttpd's runtime libraries);
# ffmpeg, which the tool runs for videos, is recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ombrelle effects team <effects@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kdenlive, shotcut, melt, gstreamer1.0-plugins-bad")
# The description is filled in at build time from the frei0r plug-ins'
# table (packaging/Description.cmake.in), and cpack reads it when it builds
# the package. A build without the plug-ins (a sanitised one) has none, and
# cpack refuses to package it.
set(DRAVELIN_PACKAGE_DESCRIPTION ${PROJECT_BINARY_DIR}/packaging/Description.cmake)
if(TARGET dravelin_description_gen)
    dravelin_describe(dravelin ${PROJECT_SOURCE_DIR}/packaging/Description.cmake.in
        ${DRAVELIN_PACKAGE_DESCRIPTION})
    add_custom_target(dravelin_package_description ALL DEPENDS ${DRAVELIN_PACKAGE_DESCRIPTION})
endif()
set(CPACK_PROJECT_CONFIG_FILE ${DRAVELIN_PACKAGE_DESCRIPTION})
# CPack adds maintainer scripts that run ldconfig for any shared object under
# /usr/lib, plug-ins included; ldconfig has nothing to do for these, and the
# scripts would keep the removed package's state until a purge. The package
# is rebuilt without them.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageScripts.cmake)

# What Debian asks of a package's documentation: the copyright, with the
# notice of entry/Identity.h, and the changelog, compressed.
file(STRINGS ${PROJECT_SOURCE_DIR}/entry/Identity.h notice REGEX "^#define DRAVELIN_COPYRIGHT ")
if(NOT notice MATCHES "\"Copyright ([0-9, -]+) (.+)\\.\"")
    message(FATAL_ERROR "no copyright notice in entry/Identity.h")
endif()
set(DRAVELIN_COPYRIGHT_YEARS ${CMAKE_MATCH_1})
set(DRAVELIN_COPYRIGHT_HOLDER ${CMAKE_MATCH_2})
set(DRAVELIN_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${DRAVELIN_DOC_DIR}/copyright @ONLY)
add_custom_command(OUTPUT ${DRAVELIN_DOC_DIR}/changelog.gz
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog
            ${DRAVELIN_DOC_DIR}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(dravelin_package_docs ALL DEPENDS ${DRAVELIN_DOC_DIR}/changelog.gz)
install(FILES ${DRAVELIN_DOC_DIR}/copyright ${DRAVELIN_DOC_DIR}/changelog.gz
    DESTINATION share/doc/dravelin COMPONENT tool)

include(CPack)
