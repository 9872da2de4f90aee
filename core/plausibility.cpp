// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/plausibility.h"

#include "runtime/checked.h"

#include <cmath>

namespace nimbrel {

namespace {

// Compares the numbers of a jump with fixed bounds and answers with a message, a box style and the
// next step, or with nothing when no bound is met. Within each check the first test that matches
// returns, so the order of the tests decides which message wins. Only the deployment check writes
// to the state; the other two just read it.
constexpr double ground = 0.0;
constexpr double highAltitude = 16000.0;
constexpr double space = 100000.0;
constexpr double lowPull = 2000.0;
constexpr double topSpeed = 500.0;

Verdict verdict(std::string message, MsgStyle style, NextStep next)
{
    return Verdict {std::move(message), style, next};
}

} // namespace

std::optional<Verdict> judgeExitAltitude(const JumpState& state)
{
    const double AX = state.AX;
    // Comes before the comparison with AD: an exit at -5 with a deployment at 100 is told about
    // the underground, not about falling up.
    if (AX < ground)
        return verdict("Uhh...like, you tryin' to exit from\r\n"
                       "underground and fall UP !?\r\n"
                       "Cool!  Go for it!",
            MsgStyle::Exclamation, NextStep::Reset);
    if (AX == ground)
        return verdict("You can't jump dumbass...you're on the GROUND!", MsgStyle::Exclamation,
            NextStep::Reset);
    // Both bounds belong to this range: exactly 16000 and exactly 100000 feet get this message and
    // go on.
    if (AX >= highAltitude && AX <= space)
        return verdict("Gotta love those High Altitude jumps!\r\n"
                       "\r\n"
                       "Ever do a HALO?",
            MsgStyle::OkOnly, NextStep::GoOn);
    if (AX > space)
        return verdict("You're in Outer Freakin' Space!\r\n"
                       "\r\n"
                       "No SkyDiving here! (yet)",
            MsgStyle::OkOnly, NextStep::Reset);
    // Only below the high-altitude bound does a deployment at or above the exit draw a word.
    if (AX < state.AD)
        return verdict("Ya can't fall UP dummy!", MsgStyle::Information, NextStep::Reset);
    if (AX == state.AD)
        return verdict("You're doing a CRW jump!\r\n"
                       "(You don't get no Nimbrel time for that!)",
            MsgStyle::Information, NextStep::Reset);
    return std::nullopt;
}

std::optional<Verdict> judgeDeployAltitude(JumpState& state)
{
    if (state.AD < ground) {
        state.ADM = std::fabs(state.AD);
        // For AD -1000 and TV 120 this gives 1000 / 120 * 0.68, about 5.67, which the message
        // shows as 6. ADM and AGO are stored before the text is made, so they stay set even if
        // wholeNumberText() raises Overflow.
        state.AGO = checked::multiply(checked::divide(state.ADM, state.TV), secondsFactor);
        return verdict("Too late to pull now SkyGod...\r\n"
                       "...you went in "
                + wholeNumberText(state.AGO)
                + " seconds ago!\r\n"
                  "HaHaHa...",
            MsgStyle::Exclamation, NextStep::EndProgram);
    }
    if (state.AD == ground)
        return verdict("SPLAT!  --- you just went in...\r\n"
                       "\r\n"
                       "(Shit Happens.......)",
            MsgStyle::Exclamation, NextStep::EndProgram);
    // Zero and negative heights have returned by now, so this covers heights above 0 up to and
    // including 2000.
    if (state.AD <= lowPull)
        return verdict("Low Pull - Ground Rush!", MsgStyle::Exclamation, NextStep::GoOn);
    return std::nullopt;
}

std::optional<Verdict> judgeVelocity(const JumpState& state)
{
    if (state.TV < ground)
        return verdict("Who do you think you are -\r\n"
                       "Freakin' Superman ?!\r\n"
                       "You don't fall UP you dope!",
            MsgStyle::OkOnly, NextStep::Reset);
    // Exactly 500 still passes.
    if (state.TV > topSpeed)
        return verdict(
            "Get Real! - Noone falls THAT fast!", MsgStyle::Exclamation, NextStep::Reset);
    return std::nullopt;
}

} // namespace nimbrel
