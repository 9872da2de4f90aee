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

// What the box says when an update cannot start because someone holds the record.
std::string heldUpMessage(const files::Holder& holder);

// One update of the cumulative record, as the Cum Time Record command runs it: the lock
// first, then the record is read and everything the final write will need is checked, all
// before the first question; at the end the new record takes the old one's place, unless
// another program has touched the file since. A record reached through a symbolic link is the
// link's target, and the lock is beside the target, so folders that link to one record share
// it. Every step works through the folder opened at the start. Every failure names the file it
// concerns.
class RecordUpdate
{
public:
    // Nothing while somebody else holds the record (another running copy of the program);
    // heldUp, if given, then gets the box's words saying who. Raises FileNotFound for a record
    // that is not there, BadFileData for one that holds no record, and FileIo for whatever the
    // file services refuse (files::Place says what).
    static std::optional<RecordUpdate> begin(
        const std::string& fileName = std::string(recordFileName), std::string* heldUp = nullptr);

    const Record& record() const noexcept { return m_record; }
    // The record as read, into the jump state's HRS, MINS and SECS.
    void readInto(JumpState& state) const;

    // Replaces the file as a whole, once, keeping its owner, group, mode and extended
    // attributes: the old record stays, byte for byte, unless the new one has been written
    // completely. A hard link to the file keeps the old record. Raises FileIo, giving the
    // total that could not be written.
    void commit(const Record& record);
    // The jump state's HRS, MINS and SECS.
    void commit(const JumpState& state);

private:
    RecordUpdate(std::string where, files::Place place, files::Snapshot read, const Record& record);
    void refuseIfChanged() const;

    std::string m_where; // "NB_DATA" in "/home/jumper", for the reports
    files::Place m_place;
    files::Snapshot m_read;
    Record m_record;
};

} // namespace nimbrel
