// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the record needs of the platform's files, in the order one update uses it:
//
//   Place place(path);              the file, reached once through the folder it lies in
//   place.lock()                    one update of the file at a time; nothing when taken
//   place.readFront(limit)          the file as it is, with what tells a later change
//   place.checkReplaceable(...)     everything the final write needs, tried before the user
//                                   is asked anything
//   ... the questions ...
//   place.prepare(bytes, read)      the new file, complete and on the disk beside the old one
//   place.changeSince(read)         whether another program touched the file meanwhile
//   place.putInPlace(prepared)      the new file in the old one's place, whole or not at all
//
// The lock, if taken, is let go when the place goes. Error contract: every failure is a
// Failure of kind FileIo that gives the reason alone ("it is read-only (Permission denied)"):
// the caller says which file it concerns. A step that fails leaves the file as it was, and
// nothing new beside it. Paths are the file system's bytes (UTF-8 where it names files in
// Unicode). Each platform has its own primitives (files_linux.cpp, files_qt.cpp; the build
// picks one); the rules above them are written once, in files.cpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel::files {

namespace system {
class Folder;
}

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
    bool truncated = false; // the reading stopped at its limit: more may follow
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

// Who holds an update of the file up, as far as the system tells.
struct Holder
{
    enum class Kind
    {
        Nimbrel, // another running copy of the program, on this computer
        OtherProgram, // a program that is not Nimbrel holds the lock
        OtherComputer, // a lock file written on another computer (a shared folder or stick)
    };
    Kind kind = Kind::Nimbrel;
    std::optional<std::int64_t> process;
    std::string program; // its name, where known
    std::string user; // its user's name (or number), where known
    std::string computer; // OtherComputer: the computer's name
    std::string written; // OtherComputer: when the lock was written, in local time
    std::string lockFile; // OtherComputer: the lock file's name, beside the record
};

// What became of the file since it was read.
enum class Change
{
    None,
    Changed,
    Removed,
};

class Place;

// A new file beside the one it is to replace, complete and on the disk; removed when this
// goes, unless it took that file's place.
class Prepared
{
public:
    Prepared(Prepared&&) noexcept;
    Prepared& operator=(Prepared&&) noexcept;
    ~Prepared();

private:
    friend class Place;
    Prepared(const Place& place, std::string name);
    void forget() noexcept { m_name.clear(); }

    const Place* m_place;
    std::string m_name;
};

// A file reached through the folder it lies in, which is opened once: the lock, the reads and
// the replacement all go through that folder, so that a folder renamed or swapped meanwhile
// cannot send them elsewhere.
class Place
{
public:
    // Follows the symbolic links that lead to the file, where the platform can tell whose
    // they are only links that belong to root, to this user or to the owner of the file they
    // lead to: another user's link must not lead this one to rewrite a file that user could
    // not (a stricter kin of the kernel's protected-symlinks rule, which holds only in sticky
    // folders). Raises FileIo for such a link, a loop of links or a folder on the way that
    // cannot be opened. A file that does not exist is no failure yet.
    explicit Place(const std::string& path);
    ~Place();
    Place(Place&&) noexcept;
    Place& operator=(Place&&) noexcept;

    // Takes the lock, at once or not at all; nothing when it is taken (or there is no file to
    // guard: the read that follows reports that), else who holds it. Only someone who could
    // write the file can hold it up. Raises FileIo.
    std::optional<Holder> lock();

    // At most limit bytes from the front of the file; nothing when there is no such file.
    // Never waits: a folder, FIFO, device or socket in the file's place is refused.
    std::optional<Snapshot> readFront(std::size_t limit) const;

    // Whether a file of this name is in the folder, whatever it is.
    bool besideIt(const std::string& name) const;

    // Refuses, before anything is asked of the user, what would make the replacement fail at
    // the end: a file that is read-only or immutable, a folder that takes no new file, and a
    // new file as long as sample that cannot be made there or given the owner, group, mode and
    // extended attributes of file (where the file system gives every file the same owner or
    // mode anyway, there is none to keep). Also finds out whether the file system can put a
    // file in another's place at once, or needs the old one moved aside first (FAT through
    // FUSE). Raises FileIo.
    void checkReplaceable(const Snapshot& file, std::string_view sample);

    // The new file, with everything of old that a replacement keeps. First removes what an
    // update that was killed half-way left beside the file: only files that Nimbrel made, by
    // their name and what they hold. Raises FileIo; nothing new is left then.
    Prepared prepare(std::string_view bytes, const Snapshot& old) const;

    Change changeSince(const Snapshot& read) const;

    // Puts the new file in the old one's place. Where the file system cannot do that in one
    // step, the old file is moved aside under a name of its own first, and removed once the
    // new one is in place: at every moment one whole record is there, under the file's name
    // or the name the report gives. Where another program holds the file open for a moment
    // (a backup or a virus scan on Windows), this tries again for a few seconds. Raises FileIo.
    void putInPlace(Prepared& prepared) const;

private:
    friend class Prepared;
    void sweep(std::size_t mostBytes) const;
    void removeNew(const std::string& name) const noexcept;

    std::unique_ptr<system::Folder> m_folder;
    std::size_t m_mostNewBytes = 0; // the most a new file of this place holds
    bool m_replacesInOneStep = true;
};

} // namespace nimbrel::files
