// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/endsignals.h"

#include <utility>

// Windows ends a program without a signal it could catch here. Nothing is lost by that: the
// record is replaced whole or not at all, and the lock of a copy that is no longer running is
// taken over as stale.
namespace nimbrel {

void endOnTerminationSignals() { }

RemovedOnSignal::RemovedOnSignal(std::string path)
    : m_path(std::move(path))
{ }

RemovedOnSignal::~RemovedOnSignal() = default;

} // namespace nimbrel
