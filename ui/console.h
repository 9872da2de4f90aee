// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// How this platform's command line is answered before any window exists.
namespace nimbrel {

// The switch that this platform's users ask a program for help with, beside -h and --help:
// "/?" on Windows; empty where there is none.
extern const std::string_view nativeHelpSwitch;

// An answer to --help or --version, lines ended by "\n", in two layouts: text for a
// terminal or a file, whose face is fixed-width, and boxText for a box, whose face is not
// and which wraps long lines itself, so that nothing in it relies on blanks to line up.
struct CommandLineAnswer
{
    std::string text;
    std::string boxText;
};

// Shows the answer where the user who asked sees it: standard output on POSIX systems; on
// Windows, where a windowed program has no console, the file or pipe its output goes to,
// else the console it was started from, else a box.
void showCommandLineAnswer(const CommandLineAnswer& answer);

} // namespace nimbrel
