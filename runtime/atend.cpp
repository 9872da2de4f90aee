// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/atend.h"

#include <map>

namespace nimbrel::atEnd {

namespace {

std::map<int, Undo>& registered()
{
    static std::map<int, Undo> undos;
    return undos;
}

} // namespace

int add(Undo undo)
{
    static int lastTicket = 0;
    registered().emplace(++lastTicket, std::move(undo));
    return lastTicket;
}

void drop(int ticket) noexcept
{
    registered().erase(ticket);
}

void runAll() noexcept
{
    auto& undos = registered();
    while (!undos.empty()) {
        const auto last = std::prev(undos.end());
        const Undo undo = std::move(last->second);
        undos.erase(last);
        try {
            undo();
        } catch (...) { // NOLINT(bugprone-empty-catch)
            // The program is ending: the others still run.
        }
    }
}

} // namespace nimbrel::atEnd
