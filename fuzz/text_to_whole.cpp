// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/check.h"
#include "runtime/convert.h"

#include <cmath>
#include <cstring>

// Properties of textToWhole on any bytes: it agrees with textToNumber and toWhole, blanks
// around the number do not matter, and a whole number's own text reads back to itself.
using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

Outcome<std::int16_t> readWhole(std::string_view text)
{
    const ExactText exact {text};
    const auto outcome = attempt<std::int16_t>([&] { return textToWhole(exact.view()); });
    check(!outcome.failed || outcome.kind == FailureKind::TypeMismatch
            || outcome.kind == FailureKind::Overflow,
        text, "textToWhole raised a failure other than TypeMismatch or Overflow");
    return outcome;
}

void checkOwnText(std::int16_t value, std::string_view input)
{
    const std::string text = wholeToText(value);
    const std::string about = " (" + std::to_string(value) + " shown as \"" + text + "\")";
    check(text == std::to_string(value), input, "plain decimal digits" + about);
    for (const auto& framed : {ExactText {text}, ExactText {"  ", text, "\t\r\n"}}) {
        const auto back = readWhole(framed.view());
        check(!back.failed && back.value == value, input,
            "a whole number's own text reads back to itself" + about);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = asText(data, size);
    const auto outcome = readWhole(text);
    const ExactText exact {text};
    const auto number = attempt<double>([&] { return textToNumber(exact.view()); });

    check(readWhole(ExactText {" ", text, " \r\n"}.view()) == outcome, text,
        "blanks around the text change its whole number");
    // A number too large to read fails as such, whatever follows it.
    const auto followed = readWhole(ExactText {text, "x"}.view());
    check(followed.failed
            && (followed.kind == FailureKind::TypeMismatch
                || (followed.kind == FailureKind::Overflow && number.failed)),
        text, "a text with more than a number behind the blanks is no whole number");

    if (!outcome.failed) {
        check(!number.failed && toWhole(number.value) == outcome.value, text,
            "textToWhole disagrees with toWhole(textToNumber)");
        // The nearest whole number, a tie going to the even one.
        const double distance = std::fabs(number.value - outcome.value);
        check(distance < 0.5 || (distance == 0.5 && outcome.value % 2 == 0), text,
            describeDouble(number.value) + " became " + std::to_string(outcome.value));
        checkOwnText(outcome.value, text);
    } else if (outcome.kind == FailureKind::Overflow) {
        check(number.failed || !(number.value >= -32768.5 && number.value < 32767.5), text,
            "textToWhole overflowed on a number within -32768.5 to 32767.5");
    }

    if (size >= sizeof(std::int16_t)) {
        std::int16_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        checkOwnText(bits, text);
    }
    return 0;
}
