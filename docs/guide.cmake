# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# nimbrel_configure_guide(<linux|windows> <output> [CRLF]): the user's guide that the Help box
# names, with the paragraphs that differ by system (where the record lives, how to start one,
# where to read more); CRLF gives it Windows line ends.
function(nimbrel_configure_guide system output)
    set(style UNIX)
    if("CRLF" IN_LIST ARGN)
        set(style CRLF)
    endif()
    foreach(part record more)
        file(READ "${PROJECT_SOURCE_DIR}/docs/guide/${part}-${system}.txt" text)
        # A part may name the caller's variables too (a path, say); configure_file() would
        # leave them in the value as they are.
        string(CONFIGURE "${text}" text @ONLY)
        string(REGEX REPLACE "\n$" "" text "${text}")
        # configure_file() sets the line ends of the template's lines, not of a value's.
        if(style STREQUAL "CRLF")
            string(REPLACE "\n" "\r\n" text "${text}")
        endif()
        string(TOUPPER "${part}" name)
        set(NIMBREL_GUIDE_${name} "${text}")
    endforeach()
    configure_file("${PROJECT_SOURCE_DIR}/docs/Nimbrel.doc.in" "${output}" @ONLY
        NEWLINE_STYLE ${style})
endfunction()
