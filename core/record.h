// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nimbrel {

// The cumulative fall time as the record file holds it: one ASCII line "H,M,S" ended by
// CR LF, in the folder the program was started in.
struct Record
{
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;

    bool operator==(const Record&) const = default;
};

inline constexpr std::string_view recordFileName = "NB_DATA";

// The bytes of the record file.
std::string formatRecord(const Record& record);

// The first three numbers of the file's bytes; anything behind them is ignored.
// Raises BadFileData, naming what is wrong, for too few numbers, a number outside
// -32768..32767 or a field that is no whole number.
Record parseRecord(std::string_view bytes);

// The record file of one update: read once, then written once, and only over the very
// bytes that were read. A file that another program changed, replaced or removed in
// between is left alone. A record reached through a symbolic link is the link's target.
class RecordFile
{
public:
    explicit RecordFile(std::string fileName);

    // Reads the first line or so only (the record is one short line). Raises FileNotFound,
    // FileIo (a folder, a FIFO, a device or a socket; a record that a rewrite by this user
    // would give to another owner) or BadFileData, naming the file and its folder.
    Record read();

    // Replaces the file as a whole, keeping its owner, group and mode: the old record stays,
    // byte for byte, unless the new one has been written completely. A hard link to the
    // file keeps the old record. Raises FileIo, naming the file and its folder.
    void write(const Record& record);

    struct Snapshot;

private:
    std::string m_fileName;
    std::shared_ptr<const Snapshot> m_read;
};

// Keeps a second running copy of the program out of the record while one updates it: the
// lock is "<record>.lock" beside the record itself, so folders that link to one record
// share it. Taken at once or not at all; a lock that no running copy holds is stale and
// taken over, whatever it holds.
class RecordLock
{
public:
    // Raises FileIo, naming the lock file and what to do, when it cannot be made or is no
    // lock file at all (a folder of that name).
    explicit RecordLock(const std::string& fileName);
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    // False only when another running copy holds the record.
    bool acquired() const noexcept { return m_lock != nullptr; }

private:
    struct Lock;
    std::unique_ptr<Lock> m_lock;
};

inline constexpr std::string_view recordBusyMessage
    = "Your cumulative record is being updated in another Nimbrel window.\r\n"
      "\r\n"
      "Finish the update there, then try again.";

} // namespace nimbrel
