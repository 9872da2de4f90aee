# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Run by cpack once it has staged what `cmake --install` installs, before it packs: makes that
# a Debian package's tree, as dh would. It adds the copyright file, the changelog and the
# lintian override; leaves out COPYING, whose statement the copyright file carries; and
# compresses the manual pages, the changelog and the documents over 4 KiB, as dh_compress
# does. gzip -n keeps the output free of time stamps, so that the same sources give the
# same package.
cmake_policy(VERSION 3.25)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

if(NOT CPACK_NIMBREL_GZIP)
    message(FATAL_ERROR "The .deb needs gzip, which the build did not find")
endif()

set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
foreach(dir DOCDIR MANDIR)
    if(IS_ABSOLUTE "${CPACK_NIMBREL_${dir}}")
        set(${dir} "${CPACK_TEMPORARY_DIRECTORY}${CPACK_NIMBREL_${dir}}")
    else()
        set(${dir} "${usr}/${CPACK_NIMBREL_${dir}}")
    endif()
endforeach()

file(COPY ${CPACK_NIMBREL_DEBIAN_FILES} DESTINATION "${DOCDIR}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(overrides "${usr}/share/lintian/overrides")
file(COPY "${CPACK_NIMBREL_LINTIAN_OVERRIDES}" DESTINATION "${overrides}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
get_filename_component(name "${CPACK_NIMBREL_LINTIAN_OVERRIDES}" NAME)
file(RENAME "${overrides}/${name}" "${overrides}/${CPACK_PACKAGE_NAME}")
file(REMOVE "${DOCDIR}/COPYING")

file(GLOB_RECURSE pages LIST_DIRECTORIES false "${MANDIR}/*")
file(GLOB documents LIST_DIRECTORIES false "${DOCDIR}/*")
foreach(file IN LISTS pages documents)
    get_filename_component(name "${file}" NAME)
    file(SIZE "${file}" size)
    if(name MATCHES "\\.gz$" OR name STREQUAL "copyright")
        continue()
    endif()
    if(file IN_LIST pages OR name MATCHES "^changelog" OR size GREATER 4096)
        execute_process(COMMAND "${CPACK_NIMBREL_GZIP}" -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
