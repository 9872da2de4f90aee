# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Texts that name where the installation put a file are finished when they are installed: the
# prefix is the installation's own (cmake --install --prefix, cpack's /usr), which need not be
# the CMAKE_INSTALL_PREFIX configured. At configure time such a path holds the placeholder
# below in place of the prefix; the installation writes the file with the placeholder
# replaced. The same file is read again by the installation, for nimbrel_finish_for_prefix.

set(NIMBREL_PREFIX_PLACEHOLDER "@NIMBREL_INSTALL_PREFIX@")

# nimbrel_path_for_prefix(<variable> <path>): <path> relative to the prefix (as the
# CMAKE_INSTALL_<dir> variables are) as the installed texts name it; an absolute one as it is.
function(nimbrel_path_for_prefix variable path)
    if(NOT IS_ABSOLUTE "${path}")
        set(path "${NIMBREL_PREFIX_PLACEHOLDER}/${path}")
    endif()
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()

# nimbrel_install_for_prefix(<file> <destination>): installs <file>, configured but for the
# prefix, into <destination> with the installation's prefix written in.
function(nimbrel_install_for_prefix file destination)
    install(CODE "include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")
        nimbrel_finish_for_prefix(\"${file}\" \"${destination}\")")
endfunction()

# Run by the installation, where CMAKE_INSTALL_PREFIX is its prefix. What it writes is listed
# in install_manifest.txt, as the files that install() copies are.
function(nimbrel_finish_for_prefix file destination)
    # "/usr/local/" names its files as "/usr/local" does.
    string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
    if(NOT IS_ABSOLUTE "${destination}")
        set(destination "${prefix}/${destination}")
    endif()
    get_filename_component(name "${file}" NAME)
    set(target "$ENV{DESTDIR}${destination}/${name}")
    file(READ "${file}" text)
    string(REPLACE "${NIMBREL_PREFIX_PLACEHOLDER}" "${prefix}" text "${text}")
    message(STATUS "Installing: ${target}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${destination}")
    file(WRITE "${target}" "${text}")
    # As install(FILES) would set them, whatever the umask.
    file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
