// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the record needs of the platform's files: the folder of a file opened once, a lock that
// one running copy holds at a time, the front of the file with enough about it to tell a later
// change, a check of what a replacement will need, and a replacement of the whole file that
// keeps its owner, mode and extended attributes. Each platform has its own implementation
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
#include <utility>
#include <vector>

namespace nimbrel::files {

// The path made absolute, links left as they are, split for a report: the folder with the
// platform's separators, and the last part. A current folder that has been deleted is named
// as it was, if the platform still knows it (else the folder is empty).
struct Location
{
    std::string folder;
    std::string name;
    bool folderDeleted = false;
};
Location locate(const std::string& path);

// The front of a file, and what tells it apart from a file written or put in its place since
// (as far as the platform can tell). Owner, group, mode and extended attributes (access
// control lists among them) are what a replacement keeps.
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
    std::vector<std::pair<std::string, std::string>> attributes; // name, value

    bool sameFileAs(const Snapshot& other) const
    {
        return bytes == other.bytes && device == other.device && inode == other.inode
            && size == other.size && modifiedNs == other.modifiedNs;
    }
};

// A file reached through the folder it lies in, which is opened once: the lock, the reads and
// the replacement all go through that folder, so that a folder renamed or swapped meanwhile
// cannot send them elsewhere.
class Place
{
public:
    // Follows the symbolic links that lead to the file, but only links that belong to root,
    // to this user or to the owner of the file they lead to: another user's link must not
    // lead this one to rewrite a file that user could not (a stricter kin of the kernel's
    // protected-symlinks rule, which holds only in sticky folders). Raises FileIo for such a
    // link, a loop of links or a folder on the way that cannot be opened. A file that does
    // not exist is no failure yet.
    explicit Place(const std::string& path);
    ~Place();
    Place(Place&&) noexcept;
    Place& operator=(Place&&) noexcept;

    // Takes the lock for this running copy, at once or not at all; it is let go when the
    // place goes. False only while another running copy holds it. Once held, removes what an
    // update ended half-way (killed) left beside the file. Raises FileIo.
    bool lock();

    // At most limit bytes from the front of the file; nothing when there is no such file.
    // Never waits: a folder, FIFO, device or socket in the file's place is refused.
    std::optional<Snapshot> readFront(std::size_t limit) const;

    // Refuses, before anything is asked of the user, what would make replace() fail at the
    // end: a file that is read-only or immutable, a folder that takes no new file, and a new
    // file of size bytes that cannot be made there or given the owner, group, mode and
    // extended attributes of file (where the file system gives every file the same owner or
    // mode anyway, there is none to keep). Raises FileIo.
    void checkReplaceable(const Snapshot& file, std::size_t size) const;

    // Puts bytes in place of the file as a new file with everything of old that it keeps.
    // beforeReplacing runs last, when the new file is complete; if it raises, or anything
    // fails before, the old file stays as it was and nothing new is left behind.
    void replace(std::string_view bytes, const Snapshot& old,
        const std::function<void()>& beforeReplacing) const;

private:
    struct Open;
    std::unique_ptr<Open> m_open;
};

} // namespace nimbrel::files
