// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/failure.h"

#include <optional>

// The Failure that running f raises, if any.
template<class F> std::optional<nimbrel::Failure> failureOf(F&& f)
{
    try {
        f();
    } catch (const nimbrel::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

inline std::optional<nimbrel::FailureKind> kindOf(const std::optional<nimbrel::Failure>& failure)
{
    return failure ? std::optional(failure->kind()) : std::nullopt;
}
