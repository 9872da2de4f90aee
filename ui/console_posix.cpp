// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/console.h"

#include <cstdio>

namespace nimbrel {

const std::string_view nativeHelpSwitch = {};

void showCommandLineAnswer(const CommandLineAnswer& answer)
{
    std::fwrite(answer.text.data(), 1, answer.text.size(), stdout);
    std::fflush(stdout);
}

} // namespace nimbrel
