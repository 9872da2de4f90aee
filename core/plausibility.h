// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/jump.h"
#include "runtime/runtime.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// What IV writes into both result labels.
inline constexpr std::string_view bogusResult = " Bogus ";

// What the window does once the message of a verdict has been dismissed.
enum class NextStep
{
    GoOn, // the next check follows
    Reset, // the initial inputs come back, then the next check follows
    EndProgram,
};

struct Verdict
{
    std::string message;
    MsgStyle style;
    NextStep next;

    bool operator==(const Verdict&) const = default;
};

// The three checks run in this order; each answers at most once. They judge the numbers
// that were read, whatever the window shows by then.
std::optional<Verdict> judgeExitAltitude(const JumpState& state);
// Stores ADM and AGO when the deployment altitude is below the ground.
std::optional<Verdict> judgeDeployAltitude(JumpState& state);
std::optional<Verdict> judgeVelocity(const JumpState& state);

} // namespace nimbrel
