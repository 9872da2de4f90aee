// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every reason the file services give for a failure, each written once (files_reasons.cpp)
// and raised as a Failure of kind FileIo. "It" is the file the caller names.

#include "runtime/files_system.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel::files::reasons {

using system::SystemError;

[[noreturn]] void notAPlainFile(system::Entry::Kind kind);
[[noreturn]] void cannotRead(const SystemError& error);
[[noreturn]] void cannotReach(const SystemError& error);
[[noreturn]] void folderCannotBeOpened(const SystemError& error);
[[noreturn]] void tooManyLinks();
// A link of linkOwner leads to a file of fileOwner (none: not there).
[[noreturn]] void untrustedLink(std::uint32_t linkOwner, std::optional<std::uint32_t> fileOwner);

[[noreturn]] void attributesCannotBeRead(const SystemError& error);
[[noreturn]] void attributeCannotBeRead(const std::string& attribute, const SystemError& error);
[[noreturn]] void ownerCannotBeKept(std::uint32_t owner, std::uint32_t group, std::uint32_t writer);
[[noreturn]] void newFileCannotBeChecked(const SystemError& error);
[[noreturn]] void modeCannotBeKept(const std::optional<SystemError>& error);
[[noreturn]] void attributeCannotBeGiven(const std::string& attribute, const SystemError& error);
[[noreturn]] void attributeCannotBeTakenOff(const std::string& attribute, const SystemError& error);

[[noreturn]] void readOnly(const std::optional<SystemError>& error);
// The file, or its folder, carries chattr's immutable or append-only flag.
[[noreturn]] void flagged(bool folder, bool immutable, const std::string& folderPath);
[[noreturn]] void newFileCannotBeMade(const std::string& folderPath, const SystemError& error);
[[noreturn]] void cannotBeWritten(const SystemError& error);
[[noreturn]] void cannotTakeItsPlace(const SystemError& error);
[[noreturn]] void heldOpenByAnotherProgram();
// The two-step replacement stopped half-way: the records are where the names say.
[[noreturn]] void leftAside(
    const std::string& old, const std::string& made, const SystemError& error);

[[noreturn]] void lockCannotBeMade(const std::string& lockName, const SystemError& error);
[[noreturn]] void notALockFile(const std::string& lockName, system::Entry::Kind kind);
[[noreturn]] void lockOfAnotherUser(const std::string& lockName, std::uint32_t owner);
[[noreturn]] void lockNotNimbrels(const std::string& lockName);

} // namespace nimbrel::files::reasons
