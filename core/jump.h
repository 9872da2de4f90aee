// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The calculator without a window: the numbers a jump is judged by, the two formulas,
// the plausibility checks, the record file and the cumulative record.

#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel {

// Seconds per foot at terminal velocity are secondsFactor / TV: feet per mile over seconds
// per hour is 5280 / 3600, and its inverse rounds to 0.68.
inline constexpr double secondsFactor = 0.68;

// Everything the window remembers between commands. Nothing resets it: each procedure
// overwrites only what it computes. Speeds are in miles per hour, heights in feet above
// the ground and times in seconds.
struct JumpState
{
    double TV = 0.0; // terminal velocity
    double TTV = 0.0; // seconds spent reaching terminal velocity
    double AX = 0.0; // exit altitude
    double AD = 0.0; // deployment altitude
    double TAT = 0.0; // seconds spent at terminal velocity
    double TFT = 0.0; // total fall time
    double TGI = 0.0; // seconds from the deployment altitude to the ground, no canopy
    double ADM = 0.0; // depth of a deployment altitude below the ground
    double AGO = 0.0; // seconds since impact for such a deployment altitude
    std::optional<std::string> ANS; // last answer to the seconds question
    std::int16_t HRS = 0; // cumulative record
    std::int16_t MINS = 0;
    std::int16_t SECS = 0;
};

// Reads TV, AX and AD; stores TAT, TTV and TFT, and returns TFT. Raises DivisionByZero for
// TV 0 and Overflow for a step that leaves the doubles.
double computeFallTime(JumpState& state);

// Reads TV and AD; stores TGI and returns it.
double computeTimeToImpact(JumpState& state);

// The text of a result label: the whole number of seconds, then " seconds".
// Raises Overflow outside -32768..32767.
std::string resultText(double seconds);

// A number as the messages show it whole: rounded from its 15-digit text, so a hair above a
// half can go down. Raises Overflow outside -32768..32767.
std::string wholeNumberText(double value);

} // namespace nimbrel
