// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace nimbrel::bench {

// Resident memory after handing free pages back: the heap of every thread (Qt's X and bus
// threads allocate in arenas of their own) and whatever else the program maps.
inline std::size_t residentBytes()
{
    malloc_trim(0);
    unsigned long pages = 0;
    unsigned long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%lu %lu", &pages, &resident) == 2;
    if (statm)
        std::fclose(statm);
    return read ? resident * std::size_t(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace nimbrel::bench
