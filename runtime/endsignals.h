// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace nimbrel {

// SIGTERM (a desktop's logout), SIGINT and SIGHUP end the program from its event loop, never
// in the middle of a write: the files registered below are removed first, then the signal
// takes its usual course. SIGXFSZ is ignored, so that a file-size limit makes a write fail
// with a reason instead of killing the program. Call once, after the application object exists.
void endOnTerminationSignals();

// A file that a termination signal must not leave behind (the lock of a running update),
// for as long as this lives.
class RemovedOnSignal
{
public:
    explicit RemovedOnSignal(std::string path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    std::string m_path;
};

} // namespace nimbrel
