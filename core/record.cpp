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

// Turns the bytes of a record file into three 16-bit numbers and back. Reading first reduces the
// bytes to plain text, then takes the numbers in turn through one shared position, which each step
// leaves behind the separator it consumed; the first fault ends the reading with BadFileData. The
// test for a whole record walks the same text by its separators alone and leaves judging the
// numbers to the parser.
[[noreturn]] void badData(const std::string& why)
{
    throw Failure(FailureKind::BadFileData, why);
}

// The index is not checked: field must be 0, 1 or 2.
const char* ordinal(int field)
{
    static const char* const names[] = {"first", "second", "third"};
    return names[field];
}

// Stands for a character that is no ASCII: no number holds it.
constexpr char notAscii = '\x80';

// The characters of a file that Notepad saved as "UTF-8 with BOM" or "Unicode", or that
// Windows PowerShell 5.1 wrote (UTF-16 with a byte-order mark); any other file as it is.
std::string textOf(std::string_view bytes)
{
    constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
    constexpr std::string_view littleEndianMark = "\xFF\xFE";
    constexpr std::string_view bigEndianMark = "\xFE\xFF";
    if (bytes.starts_with(utf8Mark))
        return std::string(bytes.substr(utf8Mark.size()));
    const bool little = bytes.starts_with(littleEndianMark);
    if (!little && !bytes.starts_with(bigEndianMark))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() / 2);
    // Starts behind the two-byte mark; an odd byte left at the end is dropped.
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto low = static_cast<unsigned char>(bytes[little ? at : at + 1]);
        const auto high = static_cast<unsigned char>(bytes[little ? at + 1 : at]);
        // The high byte has to be zero as well: U+0131 has the low byte of "1" and would otherwise
        // pass for that digit.
        text += high == 0 && low < 0x80 ? static_cast<char>(low) : notAscii;
    }
    return text;
}

// Reads one whole number from pos, consuming the comma or line end behind it.
std::int16_t takeNumber(std::string_view text, std::size_t& pos, int field)
{
    pos = scan::skipBlanks(text, pos);
    if (pos == text.size())
        badData(std::string("the file ends before the ") + ordinal(field) + " number");

    std::size_t start = pos;
    // std::from_chars accepts a minus but no plus, so the plus is left out of its range. For "+-5"
    // that range is then empty and the field is refused.
    if (text[pos] == '+') // tolerated, though never written
        start = ++pos;
    else if (text[pos] == '-')
        ++pos;
    pos = scan::skipDigits(text, pos);

    long value = 0;
    const auto [end, ec] = std::from_chars(text.data() + start, text.data() + pos, value);
    // Two ways to be too large: a run of digits that does not fit a long fails in the conversion,
    // while 40000 converts and is caught by the 16-bit limits.
    if (ec == std::errc::result_out_of_range
        || (ec == std::errc() && end == text.data() + pos
            && (value < std::numeric_limits<std::int16_t>::min()
                || value > std::numeric_limits<std::int16_t>::max())))
        badData(std::string("the ") + ordinal(field) + " number is outside -32768 to 32767");
    if (ec != std::errc() || end != text.data() + pos)
        badData(std::string("the ") + ordinal(field) + " number is not a whole number");

    // Line ends are not skipped here because they count as separators. "12 ,0,15" is accepted, but
    // in "12 0,15" the 0 stands where a separator must be.
    pos = scan::skip(text, pos, scan::isSpaceOrTab);
    if (pos < text.size()) {
        if (text[pos] != ',' && !scan::isLineEnd(text[pos]))
            badData(std::string("the ") + ordinal(field) + " number is not a whole number");
        // Takes a single character: of a CR LF only the CR, leaving the LF to the blanks skipped
        // before the next number. A second comma, as in "12,,15", makes the next field empty and
        // is refused.
        ++pos;
    }
    return static_cast<std::int16_t>(value);
}

} // namespace

std::string formatRecord(const Record& record)
{
    return totalOf(record) + "\r\n";
}

std::string totalOf(const Record& record)
{
    return wholeToText(record.hours) + ',' + wholeToText(record.minutes) + ','
        + wholeToText(record.seconds);
}

Record parseRecord(std::string_view bytes)
{
    const std::string text = textOf(bytes);
    std::size_t pos = 0;
    Record record;
    // Each call moves pos on for the next one, so the three must stay separate statements in this
    // order.
    record.hours = takeNumber(text, pos, 0);
    record.minutes = takeNumber(text, pos, 1);
    record.seconds = takeNumber(text, pos, 2);
    return record;
}

bool holdsWholeRecord(std::string_view front)
{
    const std::string text = textOf(front);
    std::size_t pos = 0;
    for (int field = 0; field < 3; ++field) {
        // Blanks go first, so that the LF of a CR LF is not taken for the end of the next number.
        // The front "12,0,1" fails at the third field, since the 1 may be the start of 15.
        pos = text.find_first_of(",\r\n", scan::skipBlanks(text, pos));
        if (pos == std::string::npos)
            return false;
        ++pos;
    }
    return true;
}

} // namespace nimbrel
