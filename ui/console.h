// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace nimbrel {

// Shows the answer to --help or --version (lines ended by "\n") where the user who asked sees
// it: standard output on POSIX systems; on Windows, where a windowed program has no console,
// the file or pipe its output goes to, else the console it was started from, else a box.
void showCommandLineAnswer(std::string_view text);

} // namespace nimbrel
