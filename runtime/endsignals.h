// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nimbrel {

// SIGTERM (a desktop's logout), SIGINT and SIGHUP end the program from its event loop, never
// in the middle of a write, so that no half-made file is left behind; then the signal takes
// its usual course. An event loop that does not get to it within seconds (a window system
// that hangs) does not keep the program from ending. SIGXFSZ is ignored, so that a file-size limit makes a write fail with a
// reason instead of killing the program. Call once, after the application object exists.
void endOnTerminationSignals();

} // namespace nimbrel
