// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the record needs of the platform's files: the front of a file with enough about it to
// tell a later change, a replacement of the whole file that keeps its owner and mode, and a
// lock that one running copy holds at a time. Each platform has its own implementation
// (files_posix.cpp, files_qt.cpp); the build picks one. Paths are the file system's bytes
// (UTF-8 where it names files in Unicode). A failure is FileIo with the reason alone: the
// caller says which file it concerns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::files {

// The path made absolute, through any symbolic links to the file they end at; absolute but
// unresolved when it leads to nothing.
std::string resolve(const std::string& path);

// The path made absolute, links left as they are, split for a report: the folder with the
// platform's separators, and the last part.
struct Location
{
    std::string folder;
    std::string name;
};
Location locate(const std::string& path);

// The front of a file, and what tells it apart from a file written or put in its place since
// (as far as the platform can tell). Owner, group and mode are what a replacement keeps.
struct Snapshot
{
    std::string bytes;
    bool full = false; // the limit was reached: more may follow
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;

    bool sameFileAs(const Snapshot& other) const
    {
        return bytes == other.bytes && device == other.device && inode == other.inode
            && size == other.size && modifiedNs == other.modifiedNs;
    }
};

// At most limit bytes from the front of the file; nothing when there is no such file. Never
// waits: a folder, FIFO, device or socket in the file's place is refused.
std::optional<Snapshot> readFront(const std::string& path, std::size_t limit);

// Refuses a file that a replacement made by this user could not give back to its owner and
// group.
void checkOwnerCanBeKept(const Snapshot& file);

// Puts bytes in place of the file at path as a new file with the owner, group and mode of
// old. beforeReplacing runs last, when the new file is complete; if it raises, or anything
// fails before, the old file stays as it was and nothing new is left behind.
void replace(const std::string& path, std::string_view bytes, const Snapshot& old,
    const std::function<void()>& beforeReplacing);

// The lock file at path, taken at once or not at all. A lock file that no running copy holds
// is stale and taken over; it is removed again when the lock is let go.
class Lock
{
public:
    // Raises FileIo, with what to do, when the lock file cannot be made or is no lock file.
    explicit Lock(const std::string& path);
    ~Lock();
    Lock(Lock&&) noexcept;
    Lock& operator=(Lock&&) noexcept;

    // False only when another running copy holds it.
    bool held() const noexcept { return m_held != nullptr; }

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

} // namespace nimbrel::files
