// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/linux/chase.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <vector>

namespace nimbrel::files::linuxfs {

namespace {

using posix::Descriptor;
using posix::errorOf;

// The target of the link that fd was opened on (O_PATH | O_NOFOLLOW).
std::string targetOf(int link)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t size = ::readlinkat(link, "", target.data(), target.size());
        if (size < 0)
            reasons::cannotReach(errorOf(errno));
        // readlinkat() cuts a long target off without an error, so only a size below the buffer's
        // proves it whole: 256 bytes read into 256 are read again into 512.
        if (std::size_t(size) < target.size()) {
            target.resize(std::size_t(size));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The parts of a path, in the order they are walked from the back of the list.
void pushParts(std::vector<std::string>& ahead, std::string_view path)
{
    std::vector<std::string> parts;
    // A trailing slash counts: "a/" gives "a" and an empty part, and an empty path gives one empty
    // part, so the walk still gets a last part.
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t to = std::min(path.find('/', from), path.size());
        parts.emplace_back(path.substr(from, to - from));
        from = to + 1;
    }
    // Reversed, as the walk takes from the back: a target "a/b" met while "c" is still ahead
    // leaves c, b, a.
    ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
}

constexpr std::size_t mostLinks = 40; // as the kernel's own limit

} // namespace

Reached chase(const std::string& path)
{
    Reached at;
    const std::size_t slash = path.rfind('/');
    const std::string start
        = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::vector<std::string> ahead {path.substr(slash == std::string::npos ? 0 : slash + 1)};
    at.folderPath = locate(path).folder;
    at.folder = Descriptor(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.folder.isOpen()) {
        if (errno != ENOENT && errno != ENOTDIR)
            reasons::folderCannotBeOpened(errorOf(errno));
        at.missing = true;
        at.name = ahead.back();
        return at;
    }

    std::vector<uid_t> linkOwners;
    while (!ahead.empty()) {
        std::string part = std::move(ahead.back());
        ahead.pop_back();
        const bool last = ahead.empty();
        if (part.empty() || part == ".") {
            if (last)
                at.name.assign(1, '.'); // the folder itself
            continue;
        }
        Descriptor opened(::openat(at.folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info
        {
        };
        if (!opened.isOpen()) {
            if (errno != ENOENT)
                reasons::cannotReach(errorOf(errno));
            // A last part that is not there is just a file that does not exist; an earlier one is
            // a missing folder.
            at.missing = !last;
            at.name = part;
            break;
        }
        if (::fstat(opened.get(), &info) != 0)
            reasons::cannotReach(errorOf(errno));
        if (S_ISLNK(info.st_mode)) {
            // Checked before the link is counted: 40 are followed and the next one raises, which
            // also ends a loop of links.
            if (linkOwners.size() == mostLinks)
                reasons::tooManyLinks();
            linkOwners.push_back(info.st_uid);
            const std::string target = targetOf(opened.get());
            // A relative target goes on from at.folder, which is still the folder the link lies
            // in; an absolute one starts again at the root.
            if (target.starts_with('/')) {
                at.folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                at.folderPath.assign(1, '/');
            }
            pushParts(ahead, target.starts_with('/') ? std::string_view(target).substr(1) : target);
            continue;
        }
        // Not entered, so at.folder stays its parent; a last ".." has to be entered, and the name
        // becomes "." there.
        if (last && part != "..") {
            at.name = part;
            break;
        }
        if (!S_ISDIR(info.st_mode))
            reasons::cannotReach(errorOf(ENOTDIR));
        at.folder = std::move(opened);
        // "/a/b" becomes "/a"; in "/a" the slash is at 0, and the minimum of 1 keeps "/".
        if (part == "..")
            at.folderPath
                = at.folderPath.substr(0, std::max<std::size_t>(at.folderPath.rfind('/'), 1));
        else
            at.folderPath += (at.folderPath.ends_with('/') ? "" : "/") + part;
        if (last)
            at.name.assign(1, '.');
    }

    // The links are weighed after the walk, since the file's owner is known only then. Without a
    // file this stays empty and equals no owner, so only links of root and of this user pass.
    std::optional<uid_t> fileOwner;
    if (!at.missing) {
        if (const auto file = posix::statEntry(at.folder.get(), at.name))
            fileOwner = file->st_uid;
    }
    for (const uid_t owner : linkOwners) {
        if (owner != 0 && owner != ::geteuid() && owner != fileOwner)
            reasons::untrustedLink(owner, fileOwner);
    }
    return at;
}

} // namespace nimbrel::files::linuxfs
