// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/convert.h"

#include "runtime/failure.h"
#include "runtime/floatchars.h"
#include "runtime/scan.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace nimbrel {

namespace {

using scan::skipBlanks;
using scan::skipDigits;

// What scanNumber() read: the signed value, and the index just past the last character that
// belongs to the number, from which textToWhole() checks the rest of the text.
struct Scanned
{
    double value;
    std::size_t end;
};

// When from_chars reports a value out of range, tells overflow from underflow by the
// decimal exponent of the first significant digit.
bool exceedsDoubleRange(std::string_view mantissa, std::string_view exponent)
{
    long long e10 = 0;
    std::size_t i = 0;
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative = exponent[0] == '-';
        ++i;
    }
    for (; i < exponent.size(); ++i) {
        // Digits are dropped once e10 has reached 100000, so it stays at or below 999999 and an
        // exponent of any length cannot overflow it.
        if (e10 < 100000)
            e10 = e10 * 10 + (exponent[i] - '0');
    }
    if (negative)
        e10 = -e10;

    // For "1234" this becomes 3, for "0.001" it becomes -3: the fraction "001" has its first
    // significant digit at index 2, and -2 - 1 is -3.
    long long position = 0; // decimal exponent of the leading significant digit, less e10
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        position = static_cast<long long>(whole.size() - firstWhole) - 1;
    } else if (point != std::string_view::npos) {
        const std::string_view fraction = mantissa.substr(point + 1);
        position = -static_cast<long long>(fraction.find_first_not_of('0')) - 1;
    }
    // A value out of range lies far from 1 on one side or the other, so the sign of the sum
    // decides: "1e400" gives 400, an overflow, and "0.001e-400" gives -403, an underflow.
    return e10 + position > 0;
}

// Reads [sign] digits [. digits] [e [sign] digits] from pos; nothing when no mantissa digit.
std::optional<Scanned> scanNumber(std::string_view text, std::size_t pos)
{
    std::size_t i = pos;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    i = skipDigits(text, i);
    std::size_t digits = i - mantissaStart;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionStart = i + 1;
        i = skipDigits(text, fractionStart);
        digits += i - fractionStart;
    }
    // Digits on either side of the point will do: "5." and ".5" are numbers, while "-" and "."
    // alone are not.
    if (digits == 0)
        return std::nullopt;
    const std::size_t mantissaEnd = i;
    std::size_t exponentStart = mantissaEnd;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t exponentDigits = skipDigits(text, j);
        // An exponent counts only with at least one digit. In "1e+" the number ends after the 1,
        // so textToNumber() gives 1 and textToWhole() finds the "e+" left over and raises
        // TypeMismatch.
        if (exponentDigits > j) {
            exponentStart = i + 1;
            i = exponentDigits;
        }
    }

    double value = 0.0;
    // The sign stays outside the parsed range and is applied to the result at the return.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + i;
    const auto [ptr, ec] = floatchars::parse(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        const auto mantissa = text.substr(mantissaStart, mantissaEnd - mantissaStart);
        const auto exponent = exponentStart == mantissaEnd
            ? std::string_view {}
            : text.substr(exponentStart, i - exponentStart);
        if (exceedsDoubleRange(mantissa, exponent))
            throw Failure(FailureKind::Overflow, "number too large");
        // Too small for a double is no failure: "1e-400" reads as 0.
        value = 0.0;
    } else if (ec != std::errc() || ptr != last) {
        throw Failure(FailureKind::TypeMismatch, "unreadable number");
    }
    return Scanned {negative ? -value : value, i};
}

} // namespace

double textToNumber(std::string_view text)
{
    const auto scanned = scanNumber(text, skipBlanks(text, 0));
    return scanned ? scanned->value : 0.0;
}

std::int16_t toWhole(double value)
{
    // Written as a negated test so that not-a-number, which fails every comparison, is refused as
    // well. The bounds differ because ties go to even: -32768.5 rounds to -32768, which fits, but
    // 32767.5 would round to 32768, which does not.
    if (!(value >= -32768.5 && value < 32767.5))
        throw Failure(FailureKind::Overflow, "whole number outside -32768 to 32767");
    // Ties to even: the default rounding mode, which nothing in the program changes.
    return static_cast<std::int16_t>(std::nearbyint(value));
}

std::int16_t textToWhole(std::string_view text)
{
    const auto scanned = scanNumber(text, skipBlanks(text, 0));
    // Only blanks may follow the number: "12 " passes, while in "12 x" the skip stops at the x,
    // short of the end.
    if (!scanned || skipBlanks(text, scanned->end) != text.size())
        throw Failure(FailureKind::TypeMismatch, "\"" + std::string(text) + "\" is not a number");
    return toWhole(scanned->value);
}

std::string numberToText(double value)
{
    if (!std::isfinite(value))
        throw Failure(FailureKind::Overflow, "number is not finite");
    value += 0.0; // a negative zero is not negative
    char buffer[32];
    const auto result = floatchars::format(buffer, buffer + sizeof buffer, value, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e')
            c = 'E';
    }
    // A negative number already starts with its minus, so either way the first character is the
    // sign's place.
    return value < 0.0 ? text : ' ' + text;
}

std::string wholeToText(std::int16_t value)
{
    // The longest text, "-32768", takes 6 characters. to_chars() writes no terminating null, so
    // the string is built from the end pointer it returns.
    char buffer[8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace nimbrel
