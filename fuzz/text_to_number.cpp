// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/check.h"
#include "runtime/convert.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// Properties of textToNumber on any bytes, and of numberToText on every finite double: the
// number's own text reads back to the same value to 15 digits, and exactly once the value has
// been through text.
using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

Outcome<double> read(std::string_view text)
{
    const ExactText exact {text};
    const auto outcome = attempt<double>([&] { return textToNumber(exact.view()); });
    check(!outcome.failed || outcome.kind == FailureKind::Overflow, text,
        "textToNumber raised a failure other than Overflow");
    check(outcome.failed || std::isfinite(outcome.value), text,
        "textToNumber gave a value that is not finite");
    return outcome;
}

// Only the decimal notation that both readers share, so that strtod is an independent judge.
bool strtodSpeaksIt(std::string_view text)
{
    for (const char c : text) {
        if (!(std::strchr("0123456789+-.eE \t\r\n", c) && c != '\0'))
            return false;
    }
    return true;
}

void compareWithStrtod(std::string_view text, const Outcome<double>& outcome)
{
    const std::string terminated(text);
    errno = 0;
    const double expected = std::strtod(terminated.c_str(), nullptr);
    const bool overflows = errno == ERANGE && std::isinf(expected);
    if (overflows) {
        check(outcome.failed, text,
            "strtod overflows, textToNumber gave " + describeDouble(outcome.value));
        return;
    }
    check(
        !outcome.failed, text, "textToNumber overflowed, strtod gave " + describeDouble(expected));
    check(outcome.value == expected, text,
        "textToNumber gave " + describeDouble(outcome.value) + ", strtod "
            + describeDouble(expected));
}

// 15 significant digits round the largest doubles up to 1.79769313486232E+308, which lies
// beyond the double range: that one text is too large to read back.
constexpr std::string_view beyondLargest = "1.79769313486232E+308";

void checkOwnText(double value, std::string_view input)
{
    const auto shown = attempt<std::string>([&] { return numberToText(value); });
    check(!shown.failed, input, "numberToText failed on " + describeDouble(value));
    const std::string& text = shown.value;
    const std::string about = " (" + describeDouble(value) + " shown as \"" + text + "\")";

    check(!text.empty() && text[0] == (value < 0.0 ? '-' : ' '), input,
        "a value that is not negative is shown with a leading blank, a negative one with a minus"
            + about);
    int significant = 0;
    bool leading = true;
    for (std::size_t i = 1; i < text.size() && text[i] != 'E'; ++i) {
        check(text[i] == '.' || (text[i] >= '0' && text[i] <= '9'), input,
            "the mantissa holds only digits and a decimal point" + about);
        if (text[i] == '.' || (leading && text[i] == '0'))
            continue;
        leading = false;
        ++significant;
    }
    check(significant <= 15, input, "at most 15 significant digits" + about);

    const auto back = read(text);
    if (back.failed) {
        check(text.substr(1) == beyondLargest, input,
            "a number's own text reads back as an overflow" + about);
        return;
    }
    compareWithStrtod(text, back);
    const double tolerance = 6e-15 * std::fabs(value) + std::numeric_limits<double>::denorm_min();
    check(std::fabs(back.value - value) <= tolerance, input,
        "the text reads back as " + describeDouble(back.value) + about);
    // What 15 digits can hold comes back exactly, the text and the value alike.
    const std::string again = numberToText(back.value);
    check(again == text, input, "the text read back shows as \"" + again + "\"" + about);
    const auto twice = read(again);
    check(!twice.failed && twice.value == back.value, input,
        "a value read from its own text survives another round" + about);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = asText(data, size);
    const auto outcome = read(text);

    if (strtodSpeaksIt(text))
        compareWithStrtod(text, outcome);

    // Leading blanks are skipped and the number ends where no number can go on.
    check(
        read(ExactText {" \t", text}.view()) == outcome, text, "leading blanks change the number");
    check(read(ExactText {text, ";"}.view()) == outcome, text,
        "a character that cannot continue a number changes the number");

    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    const char lead = first < text.size() ? text[first] : '\0';
    if (std::strchr("+-.0123456789", lead) == nullptr || lead == '\0')
        check(!outcome.failed && outcome.value == 0.0, text,
            "a text that begins with no number gives 0");
    if (lead == '.' || (lead >= '0' && lead <= '9')) {
        const auto negated = read(ExactText {"-", text.substr(first)}.view());
        check(negated.failed == outcome.failed && negated.value == -outcome.value, text,
            "a minus sign in front negates the number");
    }

    if (!outcome.failed)
        checkOwnText(outcome.value, text);
    // Any bit pattern, to reach the doubles that no short text gives.
    if (size >= sizeof(double)) {
        double bits = 0.0;
        std::memcpy(&bits, data, sizeof bits);
        if (std::isfinite(bits))
            checkOwnText(bits, text);
    }
    return 0;
}
