// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The primitives that each platform's file services give the rules in files.cpp: a folder
// reached once, and what can be done in it by name. The build picks one implementation
// (linux/files_linux.cpp, portable/files_qt.cpp). A primitive that fails raises its reason
// through files_reasons.h, so that every message is written once.

#include "runtime/files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::files::system {

// What the system tells of an entry in a folder, links not followed.
struct Entry
{
    enum class Kind
    {
        File,
        Folder,
        Link,
        Fifo,
        Device,
        Socket,
        Other,
    };
    Kind kind = Kind::Other;
    std::int64_t size = 0;
    std::uint32_t links = 1; // names the file has
    bool ours = true; // made by this user, or given to the record's owner: one Nimbrel makes
};

// The system's account of a failed call: its own words, and what they mean for the advice.
struct SystemError
{
    enum class Cause
    {
        Refused, // the user may not (permissions, a read-only file system)
        NoDescriptors, // the process or the system may open no more files
        Other,
    };
    Cause cause = Cause::Other;
    std::string words; // "Permission denied"
};

// How a rename ended.
struct Renamed
{
    enum class Outcome
    {
        Done,
        Exists, // the file system puts no file in another's place (FAT through FUSE)
        Busy, // another program holds one of the files open for now (Windows)
        Failed,
    };
    Outcome outcome = Outcome::Done;
    SystemError error;
};

class Folder
{
public:
    // The folder that the path's last part lies in, the links on the way followed as
    // files.h says. Raises FileIo.
    static std::unique_ptr<Folder> reach(const std::string& path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& name() const; // the file's name in the folder
    const std::string& path() const; // the folder's, for the reports
    // A folder on the way is not there: neither is the file, nor can it be made.
    bool missing() const;

    std::optional<Entry> entry(const std::string& name) const;
    // Another program holds the file open without sharing it, for now (Windows: a backup, a
    // synchronisation, a virus scan); never where no platform does that.
    bool heldByAnotherProgram(const std::string& name) const;

    // The lock on the file of name(), which exists; nothing when taken.
    std::optional<Holder> lock();
    std::optional<Snapshot> read(std::size_t limit) const;
    // What would make the file refuse to be replaced, other than the folder refusing a file.
    void checkWritable() const;

    // A new file of that name and those bytes, made only if there is none yet, with the
    // owner, group, mode and extended attributes of keepOf, on the disk when this returns.
    // Raises FileIo; the file is removed again then.
    void create(const std::string& name, std::string_view bytes, const Snapshot& keepOf) const;
    // Renames from to to, putting it in the place of a file of that name if there is one.
    Renamed rename(const std::string& from, const std::string& to) const;
    void remove(const std::string& name) const noexcept;
    // At most most bytes of a small file; nothing when it cannot be read.
    std::optional<std::string> peek(const std::string& name, std::size_t most) const;
    std::vector<std::string> names() const;
    // Puts the renames on their way to the disk, where the platform can.
    void sync() const noexcept;

private:
    struct Open;
    explicit Folder(std::unique_ptr<Open> open);
    std::unique_ptr<Open> m_open;
};

// Hexadecimal digits from the system's random source.
std::string randomDigits(std::size_t count);

} // namespace nimbrel::files::system
