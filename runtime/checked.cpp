// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/checked.h"

#include "runtime/failure.h"

#include <cmath>
#include <limits>

namespace nimbrel::checked {

namespace {

double finite(double result)
{
    // Finite operands can still give infinity, as 1e308 * 10 does.
    if (!std::isfinite(result))
        throw Failure(FailureKind::Overflow);
    return result;
}

std::int16_t inRange(int result)
{
    if (result < std::numeric_limits<std::int16_t>::min()
        || result > std::numeric_limits<std::int16_t>::max())
        throw Failure(FailureKind::Overflow);
    return static_cast<std::int16_t>(result);
}

} // namespace

double add(double a, double b)
{
    return finite(a + b);
}

double subtract(double a, double b)
{
    return finite(a - b);
}

double multiply(double a, double b)
{
    return finite(a * b);
}

double divide(double a, double b)
{
    // Tested before dividing, because the quotient would be infinity or not-a-number and finite()
    // would then report Overflow instead. A negative zero compares equal to 0.0 and is caught too.
    if (b == 0.0)
        throw Failure(FailureKind::DivisionByZero);
    return finite(a / b);
}

std::int16_t add(std::int16_t a, std::int16_t b)
{
    // The sum is formed in int, so 32767 + 1 is 32768 there and inRange() raises Overflow before
    // the cast could wrap it.
    return inRange(int(a) + int(b));
}

std::int16_t subtract(std::int16_t a, std::int16_t b)
{
    return inRange(int(a) - int(b));
}

} // namespace nimbrel::checked
