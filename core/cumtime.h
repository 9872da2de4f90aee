// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/jump.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view addTimeQuestion
    = "Do you want to add Nimbrel time to your cumulative record?";
inline constexpr std::string_view addTimeTitle = "Cumulative Nimbrel Record";
inline constexpr std::string_view jumpSecondsPrompt = "How many seconds did you fall this jump?";
inline constexpr std::string_view jumpSecondsTitle = "Blue Skies - White Clouds - Ground Rush!";

// Shown when an answer breaks the record; the file has not been touched by then.
inline constexpr std::string_view bogusDataMessage = "That's bogus data dude!\r\n"
                                                     "Stop screwin' around!\r\n"
                                                     "\r\n"
                                                     "Good news! - I saved your data file!\r\n"
                                                     "Bad news: You crashed the program!\r\n"
                                                     "Have a nice day!";

// Carries 60 seconds into a minute and 60 minutes into an hour, one at a time; negative
// fields are left as they are. Raises Overflow when an hour or minute passes 32767.
void carryRecord(JumpState& state);

// Adds the magnitude of one jump's seconds to SECS, rounded to the whole second, and tells
// whether another jump is asked for: any answer but 0 asks again. Raises Overflow past 32767.
bool addJumpSeconds(JumpState& state, double seconds);

// The two lines of the total: "... 12 Hours, 0 Minutes, and 15 Seconds!".
std::string totalMessage(const JumpState& state);

// The badge earned at every twelfth hour from 12 to 132, within the first six minutes.
std::optional<std::string_view> badgeFor(const JumpState& state);

} // namespace nimbrel
