// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace nimbrel {

// Failures are raised, never returned: a handler is a try block around an event's body.
enum class FailureKind
{
    DivisionByZero,
    Overflow,
    TypeMismatch,
    FileNotFound,
    FileIo,
    BadFileData,
    InvalidOperation,
    Internal,
};

class Failure : public std::runtime_error
{
public:
    Failure(FailureKind kind, std::string detail = {});

    FailureKind kind() const noexcept { return m_kind; }
    const std::string& detail() const noexcept { return m_detail; }

private:
    FailureKind m_kind;
    std::string m_detail;
};

// The text a user sees for a failure that no handler caught.
std::string describeFailure(const Failure& failure);

} // namespace nimbrel
