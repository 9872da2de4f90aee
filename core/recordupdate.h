// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/jump.h"
#include "core/record.h"
#include "runtime/files.h"

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view recordBusyMessage
    = "Your cumulative record is being updated in another Nimbrel window.\r\n"
      "\r\n"
      "Finish the update there, then try again.";

// One update of the cumulative record, as the Cum Time Record command runs it: the lock
// first, then the record is read; at the end the new record takes the old one's place,
// unless another program has touched the file since. A record reached through a symbolic
// link is the link's target, and its lock "<record>.lock" lies beside it, so folders that
// link to one record share the lock. Every failure names the file it concerns.
class RecordUpdate
{
public:
    // Nothing while another running copy of the program updates the same record. Raises
    // FileNotFound, FileIo (a lock that cannot be taken; a folder, FIFO, device or socket in
    // the record's place; a record that a rewrite by this user would give to another owner)
    // or BadFileData.
    static std::optional<RecordUpdate> begin(
        const std::string& fileName = std::string(recordFileName));

    const Record& record() const noexcept { return m_record; }

    // Replaces the file as a whole, once, keeping its owner, group and mode: the old record
    // stays, byte for byte, unless the new one has been written completely. A hard link to
    // the file keeps the old record. Raises FileIo.
    void commit(const Record& record);

private:
    RecordUpdate(std::string where, std::string path, files::Lock lock, files::Snapshot read,
        const Record& record);
    void checkUnchanged() const;

    std::string m_where; // "NB_DATA" in "/home/jumper", for the reports
    std::string m_path; // the file itself
    files::Lock m_lock;
    files::Snapshot m_read;
    Record m_record;
};

// The record's place in the jump state.
Record recordOf(const JumpState& state);
void setRecord(JumpState& state, const Record& record);

} // namespace nimbrel
