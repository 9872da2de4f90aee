// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"

#include "runtime/advice.h"
#include "runtime/failure.h"
#include "runtime/scan.h"

#include <utility>

namespace nimbrel {

namespace {

// However many blanks and line ends stand before or between the numbers, the record must end
// within this much of the file: far more than any record holds, but not an endless read.
constexpr std::size_t readLimit = std::size_t(1) << 20;

// "NB_DATA" in "/home/jumper": the file and the folder it was looked for in.
std::string whereIs(const std::string& path)
{
    const files::Location at = files::locate(path);
    if (!at.folderDeleted)
        return "\"" + at.name + "\" in \"" + at.folder + "\"";
    if (at.folder.empty())
        return "\"" + at.name + "\" in a folder that has been deleted";
    return "\"" + at.name + "\" in \"" + at.folder + "\", a folder that has been deleted";
}

// Runs step; a failure it raises names the file.
template<class Step> auto naming(const std::string& where, Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const Failure& failure) {
        throw Failure(failure.kind(), where + ": " + failure.detail());
    }
}

// Whether the front holds all that the parse reads: three numbers, each ended by a comma or a
// line end. Only then is a number cut off at the read limit never read short.
bool holdsWholeRecord(std::string_view front)
{
    std::size_t pos = 0;
    for (int field = 0; field < 3; ++field) {
        pos = front.find_first_of(",\r\n", scan::skipBlanks(front, pos));
        if (pos == std::string_view::npos)
            return false;
        ++pos;
    }
    return true;
}

Record parseFront(const files::Snapshot& read)
{
    if (read.full && !holdsWholeRecord(read.bytes))
        throw Failure(FailureKind::BadFileData,
            "there is no whole record in its first " + std::to_string(readLimit) + " bytes");
    return parseRecord(read.bytes);
}

// The longest line a record can be written as.
std::size_t longestRecord()
{
    return formatRecord(Record {-32768, -32768, -32768}).size();
}

// "12,0,15": what the jumper can note down when the record cannot take it.
std::string totalOf(const Record& record)
{
    std::string line = formatRecord(record);
    while (!line.empty() && scan::isLineEnd(line.back()))
        line.pop_back();
    return line;
}

} // namespace

std::optional<RecordUpdate> RecordUpdate::begin(const std::string& fileName)
{
    std::string where = whereIs(fileName);
    files::Place place = naming(where, [&] { return files::Place(fileName); });
    if (!naming(where, [&] { return place.lock(); }))
        return std::nullopt;

    auto read = naming(where, [&] { return place.readFront(readLimit); });
    if (!read) {
        // The program never makes a record itself; in a folder that is gone there is nowhere
        // to start one.
        const bool folderGone = files::locate(fileName).folderDeleted;
        throw Failure(FailureKind::FileNotFound,
            folderGone ? where : where + ".\r\n\r\n" + std::string(advice::startARecord));
    }
    const Record record = naming(where, [&] {
        const Record parsed = parseFront(*read);
        place.checkReplaceable(*read, longestRecord());
        return parsed;
    });
    return RecordUpdate(std::move(where), std::move(place), std::move(*read), record);
}

RecordUpdate::RecordUpdate(
    std::string where, files::Place place, files::Snapshot read, const Record& record)
    : m_where(std::move(where))
    , m_place(std::move(place))
    , m_read(std::move(read))
    , m_record(record)
{ }

void RecordUpdate::commit(const Record& record)
{
    try {
        naming(m_where,
            [&] { m_place.replace(formatRecord(record), m_read, [this] { checkUnchanged(); }); });
    } catch (const Failure& failure) {
        throw Failure(failure.kind(),
            failure.detail() + "; the total that could not be written: " + totalOf(record));
    }
}

// Refuses to write over a record that another program changed or removed since it was read.
void RecordUpdate::checkUnchanged() const
{
    const auto now = m_place.readFront(readLimit);
    if (!now)
        throw Failure(FailureKind::FileIo,
            "another program removed it while the jumps were entered; it was not written again");
    if (!now->sameFileAs(m_read))
        throw Failure(FailureKind::FileIo,
            "another program changed it while the jumps were entered; it was left as that "
            "program wrote it");
}

Record recordOf(const JumpState& state)
{
    return Record {state.HRS, state.MINS, state.SECS};
}

void setRecord(JumpState& state, const Record& record)
{
    state.HRS = record.hours;
    state.MINS = record.minutes;
    state.SECS = record.seconds;
}

} // namespace nimbrel
