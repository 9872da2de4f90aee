// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Conversions between text and numbers. They never consult the user's locale: "." is
// always the decimal point, so a record file or a message reads the same everywhere.
namespace nimbrel {

// The number at the start of a text; 0 when the text begins with no number.
// Leading blanks are skipped and whatever follows the number is ignored.
// Raises Overflow for a number too large for a double.
double textToNumber(std::string_view text);

// The nearest 16-bit whole number, a tie going to the even one. Raises Overflow outside
// -32768..32767.
std::int16_t toWhole(double value);

// The whole number that a text shows (blanks around it allowed), rounded as toWhole.
// Raises TypeMismatch when the text shows no number.
std::int16_t textToWhole(std::string_view text);

// At most 15 significant digits, with a leading blank where the value is not negative.
std::string numberToText(double value);

// Plain decimal digits, with a minus sign for a negative number.
std::string wholeToText(std::int16_t value);

} // namespace nimbrel
