# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross-compiling for 64-bit Windows with Debian's mingw-w64. Qt needs the posix thread model
# (std::thread, std::mutex), hence the -posix compilers. The same file configures the Qt that
# scripts/windows builds and then the program against that Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NIMBREL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NIMBREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIMBREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${NIMBREL_MINGW}-windres)
# Every Windows program of the build is one file: mingw's C++ runtime and winpthreads are
# linked in, as Qt is, so that nothing but the system's own DLLs is loaded beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The Qt built for Windows: a cache entry once configured, so that a later re-run of CMake
# keeps it; the environment variable, which scripts/windows sets, wins when given.
if(NOT "$ENV{NIMBREL_WINDOWS_QT}" STREQUAL "")
    set(NIMBREL_WINDOWS_QT "$ENV{NIMBREL_WINDOWS_QT}" CACHE PATH
        "Prefix of the Qt built for Windows (scripts/windows qt prints it)" FORCE)
endif()
# try_compile() projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMBREL_WINDOWS_QT)

set(CMAKE_FIND_ROOT_PATH /usr/${NIMBREL_MINGW})
if(NIMBREL_WINDOWS_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH "${NIMBREL_WINDOWS_QT}")
    list(APPEND CMAKE_PREFIX_PATH "${NIMBREL_WINDOWS_QT}")
    # Debian's qt6-base from 6.8 on has Qt leave its plugins' packages unread, so that no
    # build depends on plugins it does not link. A static Qt's Windows platform and style
    # are linked into the program, which needs them read.
    set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF)
endif()
# Programs run on the build machine; libraries, headers and packages come from Windows only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# moc, rcc and uic are the build machine's, from Debian's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Prefix of the Qt whose tools run on the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
    "CMake packages of the Qt whose tools run on the build machine")

# add_test() commands of Windows programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
