// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/failure.h"

namespace nimbrel {

namespace {

const char* kindName(FailureKind kind)
{
    // Without a default label, a compiler that checks switches over enums can warn when a new kind
    // has no name here. A value outside the enumerators falls through to the last return.
    switch (kind) {
    case FailureKind::DivisionByZero:
        return "Division by zero";
    case FailureKind::Overflow:
        return "Overflow";
    case FailureKind::TypeMismatch:
        return "Type mismatch";
    case FailureKind::FileNotFound:
        return "File not found";
    case FailureKind::FileIo:
        return "File I/O error";
    case FailureKind::BadFileData:
        return "Bad data in file";
    case FailureKind::InvalidOperation:
        return "Invalid operation";
    case FailureKind::Internal:
        return "Internal error";
    }
    return "Unknown failure";
}

std::string compose(FailureKind kind, const std::string& detail)
{
    std::string text = kindName(kind);
    // Overflow with the detail "number too large" becomes "Overflow: number too large"; without a
    // detail the name stands alone, with no colon.
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

} // namespace

// The base class is initialised first, so compose() reads detail before it is moved into m_detail.
Failure::Failure(FailureKind kind, std::string detail)
    : std::runtime_error(compose(kind, detail))
    , m_kind(kind)
    , m_detail(std::move(detail))
{ }

std::string describeFailure(const Failure& failure)
{
    return std::string("Run-time error: ") + failure.what();
}

} // namespace nimbrel
