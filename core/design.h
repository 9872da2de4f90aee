// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

// The window's design texts: what it starts with, and what BNCE and IV bring back.
namespace nimbrel {

inline constexpr std::string_view windowCaption = " Nimbrel V.3 - by the Nimbrel developers";

inline constexpr std::int16_t initialVelocity = 120; // written as a whole number
inline constexpr std::string_view initialExitAltitude = "13500";
inline constexpr std::string_view initialDeployAltitude = "2500";
inline constexpr std::string_view jumpCaption = "&Shutup and Jump!";
inline constexpr std::string_view goinCaption = "&Go In";

} // namespace nimbrel
