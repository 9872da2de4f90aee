// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jump.h"

#include "runtime/checked.h"
#include "runtime/convert.h"

namespace nimbrel {

namespace {

// Feet taken to reach terminal velocity, per (mile per hour) squared.
constexpr double accelerationHeight = 0.0036;
// Miles per hour gained per second of free fall (g in these units).
constexpr double gainPerSecond = 21.82;

} // namespace

double computeFallTime(JumpState& state)
{
    using namespace checked;
    // Each step is rounded on its own, in this order; the figures users compare depend on it.
    const double fall = subtract(state.AX, state.AD);
    const double square = multiply(state.TV, state.TV);
    const double speedUpHeight = multiply(square, accelerationHeight);
    const double atSpeedHeight = subtract(fall, speedUpHeight);
    const double secondsPerFoot = divide(secondsFactor, state.TV);
    state.TAT = multiply(atSpeedHeight, secondsPerFoot);
    state.TTV = divide(state.TV, gainPerSecond);
    state.TFT = add(state.TTV, state.TAT);
    return state.TFT;
}

double computeTimeToImpact(JumpState& state)
{
    using namespace checked;
    const double secondsPerFoot = divide(secondsFactor, state.TV);
    state.TGI = multiply(secondsPerFoot, state.AD);
    return state.TGI;
}

std::string resultText(double seconds)
{
    return wholeToText(toWhole(seconds)) + " seconds";
}

std::string wholeNumberText(double value)
{
    return wholeToText(textToWhole(numberToText(value)));
}

} // namespace nimbrel
