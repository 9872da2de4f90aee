// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/files.h"

#include "runtime/files_reasons.h"
#include "runtime/files_system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

// The rules of the file services, the same on every platform: how Nimbrel names the files it
// makes and knows them again, what is tried before the questions, and how a new file takes the
// old one's place. The primitives under them are each platform's (files_system.h).
namespace nimbrel::files {

namespace {

// "NB_DATA.nimbrel-new.<16 random digits><8 digits of what it holds>": a name that no person
// or other program chooses, and proof of what Nimbrel put in the file, so that the leftover
// of a killed update is known as such and nothing else ever is.
constexpr std::string_view newMark = ".nimbrel-new.";
// "NB_DATA.nimbrel-old.<16 random digits>": the old record, moved aside where the file system
// cannot put a file in another's place. It holds the jumper's record, so it is never swept.
constexpr std::string_view asideMark = ".nimbrel-old.";
constexpr std::size_t randomLength = 16;
constexpr std::size_t checkLength = 8;

// FNV-1a: enough to tell Nimbrel's own few bytes from anything else under such a name.
std::string checkOf(std::string_view bytes)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char digits[checkLength + 1];
    std::snprintf(digits, sizeof digits, "%08x", hash);
    return digits;
}

std::string newName(const std::string& name, std::string_view bytes)
{
    return name + std::string(newMark) + system::randomDigits(randomLength) + checkOf(bytes);
}

bool isHexDigits(std::string_view text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Whether an entry beside the file is a new file that Nimbrel made and left, with what it
// holds: an empty one (killed before it was written) holds nothing of anybody's.
bool isNimbrelsNew(std::string_view entry, const std::string& name, std::string_view holds)
{
    const std::size_t length = name.size() + newMark.size() + randomLength + checkLength;
    if (entry.size() != length || !entry.starts_with(name)
        || entry.substr(name.size(), newMark.size()) != newMark
        || !isHexDigits(entry.substr(name.size() + newMark.size())))
        return false;
    return holds.empty() || entry.ends_with(checkOf(holds));
}

// Another program's hold on a file (Windows) lasts moments: a backup, a synchronisation, a
// virus scan.
constexpr auto mostWaitForAHold = std::chrono::seconds(5);
constexpr auto pauseBetweenTries = std::chrono::milliseconds(100);

// Waits while another program holds the file open, for as long as such holds last.
bool freeInTime(const system::Folder& folder, const std::string& name)
{
    const auto giveUp = std::chrono::steady_clock::now() + mostWaitForAHold;
    while (folder.heldByAnotherProgram(name)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(pauseBetweenTries);
    }
    return true;
}

// Renames, trying again while another program holds one of the files open.
system::Renamed renameWhenFree(
    const system::Folder& folder, const std::string& from, const std::string& to)
{
    const auto giveUp = std::chrono::steady_clock::now() + mostWaitForAHold;
    for (;;) {
        system::Renamed renamed = folder.rename(from, to);
        if (renamed.outcome != system::Renamed::Outcome::Busy
            || std::chrono::steady_clock::now() >= giveUp)
            return renamed;
        std::this_thread::sleep_for(pauseBetweenTries);
    }
}

[[noreturn]] void failRename(const system::Renamed& renamed)
{
    if (renamed.outcome == system::Renamed::Outcome::Busy)
        reasons::heldOpenByAnotherProgram();
    reasons::cannotTakeItsPlace(renamed.error);
}

} // namespace

Prepared::Prepared(const Place& place, std::string name)
    : m_place(&place)
    , m_name(std::move(name))
{ }

Prepared::Prepared(Prepared&& other) noexcept
    : m_place(other.m_place)
    , m_name(std::exchange(other.m_name, {}))
{ }

Prepared& Prepared::operator=(Prepared&& other) noexcept
{
    if (this != &other) {
        if (!m_name.empty())
            m_place->removeNew(m_name);
        m_place = other.m_place;
        m_name = std::exchange(other.m_name, {});
    }
    return *this;
}

Prepared::~Prepared()
{
    if (!m_name.empty())
        m_place->removeNew(m_name);
}

Place::Place(const std::string& path)
    : m_folder(system::Folder::reach(path))
{ }

Place::~Place() = default;
Place::Place(Place&&) noexcept = default;
Place& Place::operator=(Place&&) noexcept = default;

std::optional<Holder> Place::lock()
{
    // Nothing to guard: the read that follows reports the missing file, or what stands in its
    // place (a folder, a FIFO, a link to a device, whose folder may take no lock file).
    if (m_folder->missing())
        return std::nullopt;
    if (const auto entry = m_folder->entry(m_folder->name());
        !entry || entry->kind != system::Entry::Kind::File)
        return std::nullopt;
    return m_folder->lock();
}

std::optional<Snapshot> Place::readFront(std::size_t limit) const
{
    if (m_folder->missing())
        return std::nullopt;
    return m_folder->read(limit);
}

bool Place::besideIt(const std::string& name) const
{
    return !m_folder->missing() && m_folder->entry(name).has_value();
}

// Two new files as the real one will be: the first shows that one can be made and given what
// the file has; putting it in the second's place shows whether the file system can replace a
// file in one step. Both go again at once.
void Place::checkReplaceable(const Snapshot& file, std::string_view sample)
{
    m_folder->checkWritable();
    m_mostNewBytes = std::max(m_mostNewBytes, sample.size());
    const std::string name = m_folder->name();
    Prepared first(*this, newName(name, sample));
    m_folder->create(first.m_name, sample, file);
    Prepared second(*this, newName(name, sample));
    m_folder->create(second.m_name, sample, file);
    const system::Renamed renamed = renameWhenFree(*m_folder, first.m_name, second.m_name);
    switch (renamed.outcome) {
    case system::Renamed::Outcome::Done:
        first.forget();
        m_replacesInOneStep = true;
        break;
    case system::Renamed::Outcome::Exists:
        m_replacesInOneStep = false;
        break;
    case system::Renamed::Outcome::Busy:
    case system::Renamed::Outcome::Failed:
        failRename(renamed);
    }
}

Prepared Place::prepare(std::string_view bytes, const Snapshot& old) const
{
    sweep(std::max(m_mostNewBytes, bytes.size()));
    Prepared made(*this, newName(m_folder->name(), bytes));
    m_folder->create(made.m_name, bytes, old);
    return made;
}

// Only a plain file of one name, made by this user or given to the record's owner (as Nimbrel
// makes them), no longer than a new record, with a name and contents that prove it Nimbrel's.
void Place::sweep(std::size_t mostBytes) const
{
    const std::string& name = m_folder->name();
    for (const std::string& entry : m_folder->names()) {
        if (!isNimbrelsNew(entry, name, {}))
            continue;
        const auto what = m_folder->entry(entry);
        if (!what || what->kind != system::Entry::Kind::File || what->links != 1 || !what->ours
            || what->size > std::int64_t(mostBytes))
            continue;
        const auto holds = m_folder->peek(entry, mostBytes + 1);
        if (holds && isNimbrelsNew(entry, name, *holds))
            m_folder->remove(entry);
    }
}

Change Place::changeSince(const Snapshot& read) const
{
    if (!m_folder->missing() && !freeInTime(*m_folder, m_folder->name()))
        reasons::heldOpenByAnotherProgram();
    const auto now = readFront(read.bytes.size() + 1);
    if (!now)
        return Change::Removed;
    return now->sameFileAs(read) ? Change::None : Change::Changed;
}

void Place::putInPlace(Prepared& prepared) const
{
    const std::string& name = m_folder->name();
    if (m_replacesInOneStep) {
        const system::Renamed renamed = renameWhenFree(*m_folder, prepared.m_name, name);
        if (renamed.outcome == system::Renamed::Outcome::Done) {
            prepared.forget();
            m_folder->sync();
            return;
        }
        if (renamed.outcome != system::Renamed::Outcome::Exists)
            failRename(renamed);
        // The check before the questions said otherwise: the file system has changed its mind.
    }

    // At every moment one whole record is there: the old one under its name, then aside under
    // a name of its own, the new one under the name.
    const std::string aside = name + std::string(asideMark) + system::randomDigits(randomLength);
    if (const auto moved = renameWhenFree(*m_folder, name, aside);
        moved.outcome != system::Renamed::Outcome::Done)
        failRename(moved);
    const system::Renamed renamed = renameWhenFree(*m_folder, prepared.m_name, name);
    if (renamed.outcome != system::Renamed::Outcome::Done) {
        if (m_folder->rename(aside, name).outcome == system::Renamed::Outcome::Done)
            failRename(renamed);
        const std::string made = std::exchange(prepared.m_name, {});
        reasons::leftAside(aside, made, renamed.error);
    }
    prepared.forget();
    m_folder->remove(aside);
    m_folder->sync();
}

void Place::removeNew(const std::string& name) const noexcept
{
    m_folder->remove(name);
}

} // namespace nimbrel::files
