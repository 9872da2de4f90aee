// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"

#include "runtime/failure.h"

#include <utility>

namespace nimbrel {

namespace {

// The record is one short line: this much of the file is all that is ever read.
constexpr std::size_t readLimit = 4096;

// "NB_DATA" in "/home/jumper": the file and the folder it was looked for in.
std::string whereIs(const std::string& path)
{
    const files::Location at = files::locate(path);
    return "\"" + at.name + "\" in \"" + at.folder + "\"";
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

// Only whole lines count: a number cut off at the read limit must not be read short.
std::string_view wholeLines(const files::Snapshot& read)
{
    std::string_view bytes = read.bytes;
    if (!read.full)
        return bytes;
    const auto lineEnd = bytes.find_last_of("\r\n");
    if (lineEnd == std::string_view::npos)
        throw Failure(FailureKind::BadFileData,
            "there is no line end in its first " + std::to_string(readLimit) + " bytes");
    return bytes.substr(0, lineEnd + 1);
}

} // namespace

std::optional<RecordUpdate> RecordUpdate::begin(const std::string& fileName)
{
    std::string path = files::resolve(fileName);
    const std::string lockPath = path + ".lock";
    files::Lock lock = naming(whereIs(lockPath), [&] { return files::Lock(lockPath); });
    if (!lock.held())
        return std::nullopt;

    std::string where = whereIs(fileName);
    auto read = naming(where, [&] { return files::readFront(path, readLimit); });
    if (!read)
        throw Failure(FailureKind::FileNotFound, where);
    const Record record = naming(where, [&] {
        const Record parsed = parseRecord(wholeLines(*read));
        files::checkOwnerCanBeKept(*read);
        return parsed;
    });
    return RecordUpdate(
        std::move(where), std::move(path), std::move(lock), std::move(*read), record);
}

RecordUpdate::RecordUpdate(std::string where, std::string path, files::Lock lock,
    files::Snapshot read, const Record& record)
    : m_where(std::move(where))
    , m_path(std::move(path))
    , m_lock(std::move(lock))
    , m_read(std::move(read))
    , m_record(record)
{ }

void RecordUpdate::commit(const Record& record)
{
    naming(m_where, [&] {
        files::replace(m_path, formatRecord(record), m_read, [this] { checkUnchanged(); });
    });
}

// Refuses to write over a record that another program changed or removed since it was read.
void RecordUpdate::checkUnchanged() const
{
    const auto now = files::readFront(m_path, readLimit);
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
