// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/endsignals.h"

// Windows ends a program without a signal it could catch here. Nothing is lost by that: the
// record is replaced whole or not at all, the lock of a copy that is no longer running is
// taken over as stale, and a new record it left half-made is removed by the next update.
namespace nimbrel {

void endOnTerminationSignals() { }

} // namespace nimbrel
