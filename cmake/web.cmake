# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Building for the browser (WebAssembly), against the Qt that scripts/web builds with
# emscripten; its qt-cmake chain-loads emscripten's toolchain file.

# Debian's emcc runs Debian's node modules (acorn), which a node from elsewhere does not look
# for: every compile and link is told where they are, however the build is started.
set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})

# Qt for the browser is built without exceptions and links with their catching turned off,
# so any throw would end the page. The program's own failures are exceptions that never
# cross Qt's frames: compiled with them, and caught. A setting given as a link item comes
# after every link option, Qt's among them, and so wins.
target_compile_options(nimbrel_build_flags INTERFACE -fexceptions)
target_link_libraries(nimbrel_build_flags INTERFACE -fexceptions "-sDISABLE_EXCEPTION_CATCHING=0")

# The page makes the program's current folder, where the record is looked for.
set(QT_WASM_EXTRA_EXPORTED_METHODS "FS")

# The page's program: the whole file system, which the record's storage reads and writes.
function(nimbrel_web_program target)
    target_link_libraries(${target} PRIVATE "-sFORCE_FILESYSTEM=1")
endfunction()
