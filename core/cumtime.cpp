// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cumtime.h"

#include "runtime/checked.h"
#include "runtime/convert.h"

#include <array>
#include <cmath>

namespace nimbrel {

namespace {

// Keeps a running total in hours, minutes and seconds. A jump's time goes into SECS alone;
// carrying then moves full minutes and hours up. The badge test expects that carried state, so
// carryRecord has to run after addJumpSeconds.
constexpr std::int16_t one = 1;
constexpr std::int16_t sixty = 60;

struct Badge
{
    std::int16_t hours;
    std::string_view message;
};

constexpr std::array<Badge, 11> badges {{
    {12, "Time for that Gold Nimbrel Badge!"},
    {24, "Time for that Diamond Nimbrel Badge!"},
    {36, "Time for that 2X Diamond Nimbrel Badge!"},
    {48, "Time for that 3X Diamond Nimbrel Badge!"},
    {60, "Time for that 4X Diamond Nimbrel Badge!"},
    {72, "Time for that 5X Diamond Nimbrel Badge!"},
    {84, "Time for that 6X Diamond Nimbrel Badge!"},
    {96, "Time for that 7X Diamond Nimbrel Badge!"},
    {108, "Time for that 8X Diamond Nimbrel Badge!"},
    {120, "Time for that 9X Diamond Nimbrel Badge!"},
    {132, "Time for that Ruby Nimbrel Badge!"},
}};

} // namespace

void carryRecord(JumpState& state)
{
    // Seconds go first because their carry can push the minutes past 59: 11 h 59 min 118 s becomes
    // 60 min 58 s, then 12 h 0 min 58 s.
    while (state.SECS > 59) {
        state.SECS = checked::subtract(state.SECS, sixty);
        state.MINS = checked::add(state.MINS, one);
    }
    while (state.MINS > 59) {
        state.MINS = checked::subtract(state.MINS, sixty);
        state.HRS = checked::add(state.HRS, one);
    }
}

bool addJumpSeconds(JumpState& state, double seconds)
{
    // The sign is dropped, and the fraction stays until the sum is converted: 68.47 onto 50 gives
    // 118.47.
    state.SECS = toWhole(checked::add(std::fabs(seconds), double(state.SECS)));
    return seconds != 0.0;
}

std::string totalMessage(const JumpState& state)
{
    return "You have now fallen for a total of\r\n" + wholeNumberText(state.HRS) + " Hours, "
        + wholeNumberText(state.MINS) + " Minutes," + " and " + wholeNumberText(state.SECS)
        + " Seconds!";
}

std::optional<std::string_view> badgeFor(const JumpState& state)
{
    // Seconds are ignored: 12 h 5 min 59 s still earns the badge, 12 h 6 min does not.
    if (state.MINS < 0 || state.MINS > 5)
        return std::nullopt;
    for (const Badge& badge : badges) {
        if (badge.hours == state.HRS)
            return badge.message;
    }
    return std::nullopt;
}

} // namespace nimbrel
