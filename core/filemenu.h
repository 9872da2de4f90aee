// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/program.h"

#include <string_view>

// The boxes of the File menu: About and Help.
namespace nimbrel {

// Keeps the wording of the two boxes as compile-time views on literals, so every file that
// includes it shares one copy and nothing is built at run time.
inline constexpr std::string_view aboutTitle = "Nimbrel Ver 3.0 - by the Nimbrel developers";
// NIMBREL_HOMEPAGE is joined to the literals around it by the compiler, so it has to be a macro
// that expands to a string literal; a constant would not compile there.
inline constexpr std::string_view aboutMessage = "Nimbrel Time Calculator and\r\n"
                                                 "Cumulative Nimbrel Time Record.\r\n"
                                                 "\r\n"
                                                 "Built in C++ with Qt 6 Widgets.\r\n"
                                                 "Written by the Nimbrel developers.\r\n"
                                                 "\r\n"
                                                 "Contact: " NIMBREL_HOMEPAGE "\r\n"
                                                 "\r\n"
                                                 "Blue Skies - White Clouds - Ground Rush!";

// Line breaks count only where CR LF is spelled out.
inline constexpr std::string_view helpMessage = "There IS no Help you dimwit!\r\n"
                                                "This Program is a no-brainer!\r\n"
                                                "\r\n"
                                                "(Read  Nimbrel.doc  file if confused)";

} // namespace nimbrel
