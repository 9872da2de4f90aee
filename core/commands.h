// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/jump.h"

#include <string_view>

namespace nimbrel {

// One of the two calculate buttons: the formula, which stores the time it shows and returns
// it, and the caption that its result label finishes as a sentence.
struct CalculateCommand
{
    double (*formula)(JumpState&);
    std::string_view caption;
};

inline constexpr CalculateCommand fallTimeCommand {computeFallTime, "Total Nimbrel Time  "};
inline constexpr CalculateCommand timeToImpactCommand {
    computeTimeToImpact, "You Hit the Deck in  "};

inline constexpr std::string_view refusalMessage = "All values must be entred to continue!";

// Shown for every failure of a calculation, whatever it was.
inline constexpr std::string_view calculationCrashMessage
    = "Yeah right! ZERO terminal velocity?\r\n"
      "Guess you're what's known as a\r\n"
      "REAL Floater!..........\r\n"
      "\r\n"
      "And you also just crashed the program lame-brain!\r\n"
      "(It's a math thing - division by zero ...)\r\n"
      "\r\n"
      "Have a nice day!";

} // namespace nimbrel
