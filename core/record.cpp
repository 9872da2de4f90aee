// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/record.h"

#include "runtime/convert.h"
#include "runtime/failure.h"
#include "runtime/scan.h"

#include <charconv>
#include <limits>

namespace nimbrel {

namespace {

[[noreturn]] void badData(const std::string& why)
{
    throw Failure(FailureKind::BadFileData, why);
}

const char* ordinal(int field)
{
    static const char* const names[] = {"first", "second", "third"};
    return names[field];
}

// Reads one whole number from pos, consuming the comma or line end behind it.
std::int16_t takeNumber(std::string_view bytes, std::size_t& pos, int field)
{
    pos = scan::skipBlanks(bytes, pos);
    if (pos == bytes.size())
        badData(std::string("the file ends before the ") + ordinal(field) + " number");

    std::size_t start = pos;
    if (bytes[pos] == '+') // tolerated, though never written
        start = ++pos;
    else if (bytes[pos] == '-')
        ++pos;
    pos = scan::skipDigits(bytes, pos);

    long value = 0;
    const auto [end, ec] = std::from_chars(bytes.data() + start, bytes.data() + pos, value);
    if (ec == std::errc::result_out_of_range
        || (ec == std::errc() && end == bytes.data() + pos
            && (value < std::numeric_limits<std::int16_t>::min()
                || value > std::numeric_limits<std::int16_t>::max())))
        badData(std::string("the ") + ordinal(field) + " number is outside -32768 to 32767");
    if (ec != std::errc() || end != bytes.data() + pos)
        badData(std::string("the ") + ordinal(field) + " number is not a whole number");

    pos = scan::skip(bytes, pos, scan::isSpaceOrTab);
    if (pos < bytes.size()) {
        if (bytes[pos] != ',' && !scan::isLineEnd(bytes[pos]))
            badData(std::string("the ") + ordinal(field) + " number is not a whole number");
        ++pos;
    }
    return static_cast<std::int16_t>(value);
}

} // namespace

std::string formatRecord(const Record& record)
{
    return wholeToText(record.hours) + ',' + wholeToText(record.minutes) + ','
        + wholeToText(record.seconds) + "\r\n";
}

Record parseRecord(std::string_view bytes)
{
    std::size_t pos = 0;
    Record record;
    record.hours = takeNumber(bytes, pos, 0);
    record.minutes = takeNumber(bytes, pos, 1);
    record.seconds = takeNumber(bytes, pos, 2);
    return record;
}

} // namespace nimbrel
