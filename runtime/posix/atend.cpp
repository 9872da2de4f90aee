// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/posix/atend.h"

#include <climits>
#include <cstddef>
#include <iterator>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nimbrel::atEnd {

namespace {

struct Entry
{
    volatile std::sig_atomic_t used = 0;
    // Borrowed, not duplicated: the descriptor must stay open for as long as the entry is in use.
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

Entry entries[8];

} // namespace

int removeOnEnd(int folder, const char* name) noexcept
{
    const std::size_t length = std::strlen(name);
    // The array has one byte more than NAME_MAX, so a name of exactly that length still fits with
    // its terminator.
    if (length > NAME_MAX)
        return -1;
    for (int ticket = 0; ticket < int(std::size(entries)); ++ticket) {
        Entry& entry = entries[ticket];
        if (entry.used)
            continue;
        entry.folder = folder;
        std::memcpy(entry.name, name, length + 1);
        entry.used = 1; // last: a handler sees a complete entry or none
        return ticket;
    }
    return -1;
}

// Frees the slot for the next registration, so a ticket must not be used again afterwards; -1 from
// a failed registration is ignored.
void keep(int ticket) noexcept
{
    if (ticket >= 0 && ticket < int(std::size(entries)))
        entries[ticket].used = 0;
}

void removeAll() noexcept
{
    for (Entry& entry : entries) {
        if (entry.used) {
            ::unlinkat(entry.folder, entry.name, 0);
            // Cleared after the removal: a signal arriving in between repeats the unlink instead
            // of missing it.
            entry.used = 0;
        }
    }
}

} // namespace nimbrel::atEnd
