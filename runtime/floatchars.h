// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>

// The two floating-point conversions of <charconv> that the program uses, with their results
// as the standard defines them: the standard library's where it has them
// (floatchars_std.cpp); where it lacks them (the libc++ of emscripten 3.1.6) the C library's
// correctly rounded strtod and printf in the "C" locale, which give the same bits and texts
// (floatchars_libc.cpp). The build picks one.
namespace nimbrel::floatchars {

// std::from_chars(first, last, value, std::chars_format::general) for a text of the form
// digits [. digits] [e [sign] digits], without a sign of its own: a value out of the range
// of a double, too large or too small to be told from zero, gives result_out_of_range and
// leaves value as it was.
std::from_chars_result parse(const char* first, const char* last, double& value);

// std::to_chars(first, last, value, std::chars_format::general, precision) for a finite
// value.
std::to_chars_result format(char* first, char* last, double value, int precision);

} // namespace nimbrel::floatchars
