// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"

#include "runtime/advice.h"
#include "runtime/failure.h"

#include <utility>

namespace nimbrel {

namespace {

// However many blanks and line ends stand before or between the numbers, the record must end
// within this much of the file: far more than any record holds, but not an endless read.
constexpr std::size_t readLimit = std::size_t(1) << 20;

// "NB_DATA" in "/home/jumper": the file and the folder it was looked for in.
std::string whereIs(const files::Location& at)
{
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

// The report of a record that is not there. The program never makes one itself; in a folder
// that is gone there is nowhere to start one. Notepad saves "NB_DATA" as "NB_DATA.txt", and
// Explorer shows that as "NB_DATA".
std::string missingReport(
    const std::string& where, const files::Location& at, const files::Place& place)
{
    if (at.folderDeleted)
        return where;
    std::string report = where + ".\r\n\r\n" + std::string(advice::startARecord);
    if (const std::string saved = at.name + ".txt"; place.besideIt(saved))
        report += "\r\n\r\nThe folder has a file \"" + saved
            + "\": if it holds your record, rename it to \"" + at.name
            + "\" (Notepad adds .txt to the names it saves, and Explorer hides it).";
    return report;
}

Record parseFront(const files::Snapshot& read)
{
    if (read.truncated && !holdsWholeRecord(read.bytes))
        throw Failure(FailureKind::BadFileData,
            "there is no whole record in its first " + std::to_string(readLimit) + " bytes");
    return parseRecord(read.bytes);
}

} // namespace

std::string heldUpMessage(const files::Holder& holder)
{
    using Kind = files::Holder::Kind;
    switch (holder.kind) {
    case Kind::Nimbrel:
        break;
    case Kind::OtherProgram: {
        std::string who = holder.program.empty() ? "another program"
                                                 : "another program, \"" + holder.program + "\"";
        if (holder.process)
            who += " (process " + std::to_string(*holder.process)
                + (holder.user.empty() ? std::string() : ", user " + holder.user) + ")";
        return "Your cumulative record is locked by " + who
            + ".\r\n\r\nTry again once it has let the record go.";
    }
    case Kind::OtherComputer:
        return "Your cumulative record is being updated by Nimbrel on the computer \""
            + holder.computer + "\" (its lock file \"" + holder.lockFile + "\" was written "
            + holder.written
            + ").\r\n\r\nIf Nimbrel no longer runs there, for instance because that computer "
              "stopped during an update, delete \""
            + holder.lockFile + "\" beside the record, then try again.";
    }
    return std::string(recordBusyMessage);
}

std::optional<RecordUpdate> RecordUpdate::begin(const std::string& fileName, std::string* heldUp)
{
    const files::Location at = files::locate(fileName);
    std::string where = whereIs(at);
    files::Place place = naming(where, [&] { return files::Place(fileName); });
    if (const auto holder = naming(where, [&] { return place.lock(); })) {
        if (heldUp)
            *heldUp = heldUpMessage(*holder);
        return std::nullopt;
    }
    auto read = naming(where, [&] { return place.readFront(readLimit); });
    if (!read)
        throw Failure(FailureKind::FileNotFound, missingReport(where, at, place));
    const Record record = naming(where, [&] {
        const Record parsed = parseFront(*read);
        place.checkReplaceable(*read, formatRecord(longestRecord));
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

void RecordUpdate::readInto(JumpState& state) const
{
    state.HRS = m_record.hours;
    state.MINS = m_record.minutes;
    state.SECS = m_record.seconds;
}

void RecordUpdate::commit(const Record& record)
{
    try {
        naming(m_where, [&] {
            files::Prepared next = m_place.prepare(formatRecord(record), m_read);
            refuseIfChanged();
            m_place.putInPlace(next);
        });
    } catch (const Failure& failure) {
        throw Failure(failure.kind(),
            failure.detail() + "; the total that could not be written: " + totalOf(record));
    }
}

void RecordUpdate::commit(const JumpState& state)
{
    commit(Record {state.HRS, state.MINS, state.SECS});
}

// Refuses to write over a record that another program changed or removed since it was read.
void RecordUpdate::refuseIfChanged() const
{
    switch (m_place.changeSince(m_read)) {
    case files::Change::None:
        return;
    case files::Change::Removed:
        throw Failure(FailureKind::FileIo,
            "another program removed it while the jumps were entered; it was not written again");
    case files::Change::Changed:
        throw Failure(FailureKind::FileIo,
            "another program changed it while the jumps were entered; it was left as that "
            "program wrote it");
    }
}

} // namespace nimbrel
