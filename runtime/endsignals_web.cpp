// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/endsignals.h"

// A page gets no signals: the browser ends it by closing or reloading the tab, which no code
// of the program sees. Nothing is lost by that: the record reaches the browser's storage only
// once an update has succeeded, whole.
namespace nimbrel {

void endOnTerminationSignals() { }

} // namespace nimbrel
