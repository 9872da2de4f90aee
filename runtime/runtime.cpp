// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/runtime.h"

namespace nimbrel {

void Runtime::finish(int exitCode) noexcept
{
    m_ended = true;
    m_exitCode = exitCode;
    quit(exitCode);
}

void Runtime::reportUncaught(const Failure& failure) noexcept
{
    try {
        showFailureReport(failure);
    } catch (...) { // NOLINT(bugprone-empty-catch)
        // Nothing more can be told; the program ends all the same.
    }
    finish(failureStatus);
}

} // namespace nimbrel
