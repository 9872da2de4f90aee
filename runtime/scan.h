// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// The characters that text is scanned by, alike for the typed numbers and the record file.
namespace nimbrel::scan {

constexpr bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

constexpr bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// What may stand before a number.
constexpr bool isBlank(char c)
{
    return isSpaceOrTab(c) || isLineEnd(c);
}

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The position of the first character from pos on that is not one of the class.
template<class CharClass>
constexpr std::size_t skip(std::string_view text, std::size_t pos, CharClass inClass)
{
    while (pos < text.size() && inClass(text[pos]))
        ++pos;
    return pos;
}

constexpr std::size_t skipBlanks(std::string_view text, std::size_t pos)
{
    return skip(text, pos, isBlank);
}

constexpr std::size_t skipDigits(std::string_view text, std::size_t pos)
{
    return skip(text, pos, isDigit);
}

} // namespace nimbrel::scan
