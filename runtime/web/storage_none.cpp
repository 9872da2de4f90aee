// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/web/storage.h"

// The file is the record: there is no other storage to load it from or keep it in.
namespace nimbrel::storage {

std::optional<std::string> load(const std::string&)
{
    return std::nullopt;
}

std::optional<std::string> persist(const std::string&)
{
    return std::nullopt;
}

} // namespace nimbrel::storage
