// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Arithmetic that raises a Failure instead of producing infinity, not-a-number or a
// wrapped-around whole number.
namespace nimbrel::checked {

double add(double a, double b);
double subtract(double a, double b);
double multiply(double a, double b);
double divide(double a, double b);

std::int16_t add(std::int16_t a, std::int16_t b);
std::int16_t subtract(std::int16_t a, std::int16_t b);

} // namespace nimbrel::checked
