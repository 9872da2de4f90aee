// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/record.h"

#include "fuzz/check.h"

#include <charconv>
#include <cstring>

// Properties of the record file's reader and writer on any bytes: the reader yields a record
// or a BadFileData failure saying what is wrong; what it accepts, written back, reads back
// the same; nothing behind the third number is looked at.
using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

Outcome<Record> parse(std::string_view bytes, std::string_view input)
{
    const ExactText exact {bytes};
    try {
        return {false, FailureKind::Internal, parseRecord(exact.view())};
    } catch (const Failure& failure) {
        check(failure.kind() == FailureKind::BadFileData, input,
            "the reader raised a failure other than BadFileData");
        check(!failure.detail().empty(), input, "a rejected record says what is wrong");
        return {true, failure.kind(), Record {}};
    }
}

std::string describe(const Record& record)
{
    return " (" + std::to_string(record.hours) + ", " + std::to_string(record.minutes) + ", "
        + std::to_string(record.seconds) + ")";
}

void checkWrittenBack(const Record& record, std::string_view input)
{
    const std::string bytes = formatRecord(record);
    const std::string about = describe(record);
    check(bytes.size() >= 7 && bytes.size() <= 22 && bytes.ends_with("\r\n"), input,
        "one line ended by CR LF" + about);
    int commas = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const char c = bytes[i];
        check(c == ',' || c == '-' || (c >= '0' && c <= '9'), input,
            "only digits, minus signs and commas before the line end" + about);
        commas += c == ',';
    }
    check(commas == 2, input, "three fields" + about);

    const auto back = parse(bytes, input);
    check(!back.failed && back.value == record, input, "the written record reads back" + about);
    const auto lines = std::to_string(record.hours) + "\r\n" + std::to_string(record.minutes) + "\n"
        + std::to_string(record.seconds);
    const auto split = parse(lines, input);
    check(!split.failed && split.value == record, input,
        "the same three numbers on three lines read the same" + about);
}

// In a file the reader accepts, nothing but blanks, line ends, commas and signs stands between
// the numbers, so its first three runs of digits (with a sign in front) are the record.
bool holdsTheNumbersOf(std::string_view bytes, const Record& record)
{
    const std::int16_t fields[] = {record.hours, record.minutes, record.seconds};
    std::size_t pos = 0;
    for (const std::int16_t field : fields) {
        while (pos < bytes.size() && !(bytes[pos] >= '0' && bytes[pos] <= '9'))
            ++pos;
        const bool negative = pos > 0 && bytes[pos - 1] == '-';
        long long value = 0;
        const auto [end, ec]
            = std::from_chars(bytes.data() + pos, bytes.data() + bytes.size(), value);
        if (ec != std::errc() || (negative ? -value : value) != field)
            return false;
        pos = std::size_t(end - bytes.data());
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = asText(data, size);
    const auto outcome = parse(bytes, bytes);
    if (!outcome.failed) {
        check(holdsTheNumbersOf(bytes, outcome.value), bytes,
            "the record read is not the file's first three numbers" + describe(outcome.value));
        checkWrittenBack(outcome.value, bytes);
        const ExactText longer {bytes, "\r\n", bytes};
        const auto again = parse(longer.view(), bytes);
        check(!again.failed && again.value == outcome.value, bytes,
            "lines behind the record change what is read" + describe(outcome.value));
    }

    // Every record, the whole 16-bit range of each field, is written so that it reads back.
    if (size >= 3 * sizeof(std::int16_t)) {
        std::int16_t fields[3];
        std::memcpy(fields, data, sizeof fields);
        checkWrittenBack(Record {fields[0], fields[1], fields[2]}, bytes);
    }
    return 0;
}
