# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# nimbrel_configure_notices(<output>): the copyright notices and licences of everything
# linked into Nimbrel.exe besides its own code, with Windows line ends: Qt's, which the Qt
# for Windows keeps from the source it was built from (scripts/windows), and those of the
# Debian packages whose runtime libraries the cross compiler links in.
function(nimbrel_configure_notices output)
    set(qt_docs "${QT6_INSTALL_PREFIX}/share/doc/qt6-base")
    set(marker "${QT6_INSTALL_PREFIX}/nimbrel-complete")
    foreach(file IN ITEMS "${qt_docs}/copyright" "${qt_docs}/LGPL-3.0-only.txt" "${marker}")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "The Qt for Windows in ${QT6_INSTALL_PREFIX} has no ${file}: "
                "scripts/windows qt builds one that has")
        endif()
    endforeach()
    file(STRINGS "${marker}" NIMBREL_QT_SOURCE_VERSION LIMIT_COUNT 1)

    set(sections "Qt ${Qt6_VERSION} (qt6-base ${NIMBREL_QT_SOURCE_VERSION})" "${qt_docs}/copyright")
    # The runtime a static mingw program carries: its start-up code and winpthreads, libgcc
    # and libstdc++, each from the package that holds it.
    find_program(NIMBREL_DPKG_QUERY dpkg-query REQUIRED)
    set(packages "")
    foreach(library IN ITEMS crt2.o libwinpthread.a libgcc.a libstdc++.a)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        file(REAL_PATH "${path}" path)
        execute_process(COMMAND ${NIMBREL_DPKG_QUERY} --search "${path}"
            OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        # "package[, package...]: path"
        string(REGEX REPLACE "[:,].*" "" owner "${owner}")
        if(NOT status EQUAL 0 OR owner STREQUAL "")
            message(FATAL_ERROR "No Debian package holds ${path}, which ${CMAKE_CXX_COMPILER} "
                "links into Nimbrel.exe: its notices cannot be found")
        endif()
        list(APPEND packages ${owner})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    set(seen "")
    foreach(package IN LISTS packages)
        file(REAL_PATH "/usr/share/doc/${package}/copyright" copyright)
        if(NOT EXISTS "${copyright}")
            message(FATAL_ERROR "The Debian package ${package} has no ${copyright}")
        endif()
        # Packages of one source share one file.
        file(SHA256 "${copyright}" digest)
        if(NOT digest IN_LIST seen)
            list(APPEND seen ${digest})
            list(APPEND sections "${package} (Debian package)" "${copyright}")
        endif()
    endforeach()
    list(APPEND sections "GNU Lesser General Public License, version 3" "${qt_docs}/LGPL-3.0-only.txt")

    set(NIMBREL_NOTICES "")
    while(sections)
        list(POP_FRONT sections title file)
        file(READ "${file}" text)
        string(REGEX REPLACE "\n+$" "" text "${text}")
        string(LENGTH "${title}" length)
        string(REPEAT "=" ${length} underline)
        if(NOT NIMBREL_NOTICES STREQUAL "")
            string(APPEND NIMBREL_NOTICES "\n\n\n")
        endif()
        string(APPEND NIMBREL_NOTICES "${title}\n${underline}\n\n${text}")
    endwhile()
    # configure_file() sets the line ends of the template's lines, not of a value's.
    string(REPLACE "\n" "\r\n" NIMBREL_NOTICES "${NIMBREL_NOTICES}")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/third-party-notices.txt.in" "${output}"
        @ONLY NEWLINE_STYLE CRLF)
    # Read again when the Qt for Windows is rebuilt.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${qt_docs}/copyright" "${marker}")
endfunction()
