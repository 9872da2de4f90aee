// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/floatchars.h"

namespace nimbrel::floatchars {

// Converts between doubles and text in the caller's buffer through the standard charconv
// functions, which ignore the locale, allocate nothing and write no terminating null.
std::from_chars_result parse(const char* first, const char* last, double& value)
{
    return std::from_chars(first, last, value, std::chars_format::general);
}

std::to_chars_result format(char* first, char* last, double value, int precision)
{
    return std::to_chars(first, last, value, std::chars_format::general, precision);
}

} // namespace nimbrel::floatchars
