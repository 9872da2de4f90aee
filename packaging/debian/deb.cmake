# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The .deb that scripts/package builds with cpack. What only a Debian package holds (the
# copyright file, the changelog, the lintian override) goes into it alone, never into what
# `cmake --install` gives every distribution: stage.cmake adds it to the files cpack staged.
# Included by packaging/CMakeLists.txt, in whose scope CPack reads its variables.

# The release date as Debian's changelog writes it ("Tue, 22 Dec 2026 00:00:00 +0000").
execute_process(COMMAND date -u -R -d "${NIMBREL_RELEASE_DATE}"
    OUTPUT_VARIABLE NIMBREL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
configure_file(debian/copyright.in debian/copyright @ONLY)
configure_file(debian/changelog.in debian/changelog @ONLY)
# Read by stage.cmake, which cpack runs.
set(CPACK_NIMBREL_DEBIAN_FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright"
    "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog")
set(CPACK_NIMBREL_LINTIAN_OVERRIDES "${CMAKE_CURRENT_SOURCE_DIR}/debian/lintian-overrides")
set(CPACK_NIMBREL_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_NIMBREL_MANDIR "${CMAKE_INSTALL_MANDIR}")
find_program(NIMBREL_GZIP gzip)
set(CPACK_NIMBREL_GZIP "${NIMBREL_GZIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/debian/stage.cmake")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR "DEB")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps turns the libraries the program links into exact Depends, so the
# package asks for the Qt the build machine had instead of a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The window is drawn for the metrics of the Liberation faces (without them it falls back
# to DejaVu Sans set narrower), and the menus and boxes take the system's sans-serif face,
# which without DejaVu is Liberation Mono on a minimal system. Both decide how the program
# looks wherever it is installed, so they are Depends: a Recommends is dropped by a
# --no-install-recommends installation, the very kind that lacks other faces.
# Up to Debian 12 the Liberation 2 faces are fonts-liberation2's (fonts-liberation holds the
# older 1.x ones); from Debian 13 on fonts-liberation ships them, as its version 2, and
# fonts-liberation2 is an empty transitional package. The package names the one that ships
# them on the release it is built on (scripts/deps installs the same).
set(faces fonts-liberation2)
execute_process(COMMAND dpkg-query -W "-f=\${db:Status-Abbrev}\${Version}" fonts-liberation
    OUTPUT_VARIABLE installed ERROR_QUIET RESULT_VARIABLE status)
if(status EQUAL 0 AND installed MATCHES "^ii +([0-9]+:)?([0-9][0-9.]*)")
    if(CMAKE_MATCH_2 VERSION_GREATER_EQUAL 2)
        set(faces fonts-liberation)
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${faces}, fonts-dejavu-core")
# Qt's Wayland platform plugin: without it a pure Wayland session has no display for Nimbrel.
# A desktop with Xwayland still works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
