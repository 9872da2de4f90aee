# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows packages: a ZIP of the folder that runs, to unpack anywhere, and an installer
# made by Debian's makensis. Included by packaging/CMakeLists.txt before include(CPack), in
# whose scope CPack reads its variables.
if(NOT WIN32)
    return()
endif()

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_FILE_NAME "Nimbrel-${NIMBREL_DISPLAY_VERSION}-win64")
# Gives the installer a name of its own (…-win64-setup.exe) beside the ZIP.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack-generator.cmake")
# Our own NSIS.template.in, found before CPack's.
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")

set(CPACK_PACKAGE_INSTALL_DIRECTORY "Nimbrel")
# The Add/Remove Programs entry, the same for every version, so that a newer one replaces it.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Nimbrel")
set(CPACK_NSIS_PACKAGE_NAME "Nimbrel ${NIMBREL_DISPLAY_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Nimbrel")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_URL_INFO_ABOUT "${NIMBREL_HOMEPAGE}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/packaging/icons/nimbrel.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/packaging/icons/nimbrel.ico")
# The licence page shows the same CR LF text the package installs.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_BINARY_DIR}/packaging/windows/COPYING.txt")
# The version resource of the installer wants four numbers.
set(CPACK_NIMBREL_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
