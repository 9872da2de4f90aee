// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/floatchars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <system_error>

// strtod and printf round correctly in glibc and musl alike, so they give what <charconv>
// gives. They read and write the decimal mark of the thread's locale: both run in the "C"
// locale, whatever locale the program has adopted.
namespace nimbrel::floatchars {

namespace {

class InCLocale
{
public:
    InCLocale()
        : m_previous(m_c ? uselocale(m_c) : locale_t {})
    { }
    ~InCLocale()
    {
        if (m_c)
            uselocale(m_previous);
    }
    InCLocale(const InCLocale&) = delete;
    InCLocale& operator=(const InCLocale&) = delete;

private:
    static inline const locale_t m_c = newlocale(LC_ALL_MASK, "C", locale_t {});
    locale_t m_previous;
};

bool isDecimalCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Only what from_chars reads: strtod also reads a sign, blanks, hexadecimal, "inf" and "nan".
bool isDecimalText(const char* first, const char* last)
{
    return first != last && *first != '+' && *first != '-'
        && std::all_of(first, last, isDecimalCharacter);
}

// Whether the digits before the exponent are not all zero.
bool hasNonZeroDigit(const char* first, const char* last)
{
    for (; first != last && *first != 'e' && *first != 'E'; ++first) {
        if (*first >= '1' && *first <= '9')
            return true;
    }
    return false;
}

} // namespace

std::from_chars_result parse(const char* first, const char* last, double& value)
{
    if (!isDecimalText(first, last))
        return {first, std::errc::invalid_argument};
    const std::string text(first, last); // strtod reads up to a terminating zero
    char* end = nullptr;
    double parsed = 0.0;
    {
        const InCLocale c;
        parsed = std::strtod(text.c_str(), &end);
    }
    if (end == text.c_str())
        return {first, std::errc::invalid_argument};
    const char* const stop = first + (end - text.c_str());
    // strtod gives infinity for a value too large and zero for one too small; it also sets
    // ERANGE for a subnormal value, which from_chars gives as it is.
    if (std::isinf(parsed) || (parsed == 0.0 && hasNonZeroDigit(first, stop)))
        return {stop, std::errc::result_out_of_range};
    value = parsed;
    return {stop, std::errc {}};
}

std::to_chars_result format(char* first, char* last, double value, int precision)
{
    char buffer[64];
    int length = 0;
    {
        const InCLocale c;
        length = std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    }
    if (length < 0 || length >= int(sizeof buffer) || length > last - first)
        return {last, std::errc::value_too_large};
    std::memcpy(first, buffer, std::size_t(length));
    return {first + length, std::errc {}};
}

} // namespace nimbrel::floatchars
