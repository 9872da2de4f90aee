// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/files_reasons.h"

#include "runtime/advice.h"
#include "runtime/failure.h"

namespace nimbrel::files::reasons {

namespace {

// Turns what the file services found into the sentence the user reads, and throws it. The public
// functions below put a sentence together from the fragment helpers and their arguments, then end
// here, so they share one failure kind, FileIo. No state is kept between calls. Since this never
// returns, a caller's branch that reaches it needs no else, and the functions can keep the
// [[noreturn]] that the header promises.
[[noreturn]] void fail(const std::string& why)
{
    throw Failure(FailureKind::FileIo, why);
}

// " (Permission denied)", and what the cause asks of the user where it is no permission of
// the file's: with no descriptors left, neither the file nor its folder is to blame.
std::string because(const SystemError& error)
{
    // The leading space lets callers append the result straight to a word: "it cannot be read"
    // becomes "it cannot be read (Permission denied)".
    std::string said = " (" + error.words + ")";
    if (error.cause == SystemError::Cause::NoDescriptors)
        said += ": Nimbrel may open no more files now; close other programs, or raise the "
                "limit of open files (ulimit -n), then try again";
    return said;
}

// An empty optional adds nothing, not even brackets, so the sentence around it still reads whole.
// Dereferencing picks the SystemError overload above, so this does not call itself.
std::string because(const std::optional<SystemError>& error)
{
    return error ? because(*error) : std::string();
}

// Each phrase carries its own article, because the callers put it directly after "is".
const char* kindOf(system::Entry::Kind kind)
{
    switch (kind) {
    case system::Entry::Kind::Folder:
        return "a folder";
    case system::Entry::Kind::Fifo:
        return "a FIFO (named pipe)";
    case system::Entry::Kind::Device:
        return "a device";
    case system::Entry::Kind::Socket:
        return "a socket";
    case system::Entry::Kind::Link:
        return "a symbolic link";
    case system::Entry::Kind::File:
    case system::Entry::Kind::Other:
        break;
    }
    return "something other than a file";
}

// The access control list is singled out because Linux stores it as an extended attribute under
// this name; the raw name stays in brackets. Another name, say "user.note", gives: its extended
// attribute "user.note".
std::string attributeName(const std::string& name)
{
    if (name == "system.posix_acl_access")
        return "its access control list (" + name + ")";
    return "its extended attribute \"" + name + "\"";
}

std::string flagName(bool immutable)
{
    return immutable ? "immutable (chattr +i)" : "append-only (chattr +a)";
}

} // namespace

void notAPlainFile(system::Entry::Kind kind)
{
    // Folder and Other have sentences of their own; with kindOf() Other would read "something
    // other than a file, not a plain file". A Fifo takes the last path: "it is a FIFO (named
    // pipe), not a plain file; ...". Place::readFront() in files_qt.cpp words the Folder and Other
    // cases the same way.
    if (kind == system::Entry::Kind::Folder)
        fail("it is a folder, not a file");
    if (kind == system::Entry::Kind::Other)
        fail("it is not a plain file; the record can only be kept in a plain file");
    fail(std::string("it is ") + kindOf(kind)
        + ", not a plain file; the record can only be kept in a plain file");
}

void cannotRead(const SystemError& error)
{
    fail("it cannot be read" + because(error));
}

void cannotReach(const SystemError& error)
{
    fail("it cannot be reached" + because(error));
}

void folderCannotBeOpened(const SystemError& error)
{
    fail("its folder cannot be opened" + because(error));
}

void tooManyLinks()
{
    fail("it is reached through too many symbolic links; it was left alone");
}

// With linkOwner 1001 and fileOwner 1000 this reads "a symbolic link of user 1001 to a file of
// user 1000"; without a fileOwner the part from "to a file" drops out. Users are given as numbers,
// with no lookup of their names.
void untrustedLink(std::uint32_t linkOwner, std::optional<std::uint32_t> fileOwner)
{
    fail("it leads through a symbolic link of user " + std::to_string(linkOwner)
        + (fileOwner ? " to a file of user " + std::to_string(*fileOwner) : std::string())
        + "; Nimbrel follows a link only when it belongs to you, to root or to the file's "
          "owner, so the file was left alone");
}

void attributesCannotBeRead(const SystemError& error)
{
    fail("its extended attributes cannot be read" + because(error));
}

void attributeCannotBeRead(const std::string& attribute, const SystemError& error)
{
    fail(attributeName(attribute) + " cannot be read" + because(error));
}

// The three ids have the same type, so the compiler does not notice swapped arguments: the
// record's owner and group come first, then the user who would rewrite it.
void ownerCannotBeKept(std::uint32_t owner, std::uint32_t group, std::uint32_t writer)
{
    fail("it belongs to user " + std::to_string(owner) + " and group " + std::to_string(group)
        + ", which a rewrite by user " + std::to_string(writer)
        + " could not keep; it was left alone (update it as its owner)");
}

void newFileCannotBeChecked(const SystemError& error)
{
    fail("a new record beside it cannot be checked" + because(error));
}

void modeCannotBeKept(const std::optional<SystemError>& error)
{
    fail("its permissions could not be kept" + because(error));
}

void attributeCannotBeGiven(const std::string& attribute, const SystemError& error)
{
    fail(attributeName(attribute) + " could not be given to a new file" + because(error)
        + ", so a rewrite would lose it");
}

// The reverse of attributeCannotBeGiven(): here the new file has an attribute too many, not one
// too few.
void attributeCannotBeTakenOff(const std::string& attribute, const SystemError& error)
{
    fail("a new file here gets " + attributeName(attribute)
        + ", which the record does not have, and it could not be taken off" + because(error));
}

void readOnly(const std::optional<SystemError>& error)
{
    fail("it is read-only" + because(error) + "; " + std::string(advice::makeWritable));
}

void flagged(bool folder, bool immutable, const std::string& folderPath)
{
    // folderPath is used only in this branch; when the file itself carries the flag, the argument
    // has no effect.
    if (folder)
        fail("its folder \"" + folderPath + "\" is " + flagName(immutable)
            + ", so no new record can take the old one's place");
    fail("it is " + flagName(immutable) + ", so no new record can take its place");
}

void newFileCannotBeMade(const std::string& folderPath, const SystemError& error)
{
    // Only a refusal is answered with advice about the folder's permissions. NoDescriptors goes to
    // the general sentence, where because() adds its own advice on open files, so the user is not
    // sent to change a folder that is not to blame.
    if (error.cause == SystemError::Cause::Refused)
        fail("the folder \"" + folderPath
            + "\" does not let Nimbrel put a new record in place of the old one" + because(error)
            + "; the folder must be writable for you");
    fail("no new record could be made beside it" + because(error));
}

void cannotBeWritten(const SystemError& error)
{
    fail("it could not be written" + because(error));
}

void cannotTakeItsPlace(const SystemError& error)
{
    fail("the new record could not take its place" + because(error));
}

void heldOpenByAnotherProgram()
{
    fail("another program (a backup, a synchronisation or a virus scanner) kept it open, so the "
         "new record could not take its place; try again once that program lets it go");
}

// Both names must reach the user, since the message asks for one of these files to be renamed to
// the record's name. The order matters: old is the record as it was, made the new one, and
// swapping them would have the user keep the wrong record.
void leftAside(const std::string& old, const std::string& made, const SystemError& error)
{
    fail("the new record could not take its place" + because(error)
        + "; the record as it was is kept as \"" + old + "\" beside it, and the new one as \""
        + made + "\": rename the one you want to keep to the record's name");
}

void lockCannotBeMade(const std::string& lockName, const SystemError& error)
{
    // The same split as in newFileCannotBeMade(): the folder is blamed only when the system
    // refused.
    if (error.cause == SystemError::Cause::Refused)
        fail("its lock file \"" + lockName + "\" cannot be made" + because(error)
            + "; the folder must be writable for you");
    fail("its lock file \"" + lockName + "\" cannot be made" + because(error));
}

void notALockFile(const std::string& lockName, system::Entry::Kind kind)
{
    // For "NB_DATA.lock" and Kind::Folder: its lock file "NB_DATA.lock" is a folder, not a lock
    // file; remove it, then try again.
    fail("its lock file \"" + lockName + "\" is " + kindOf(kind)
        + ", not a lock file; remove it, then try again");
}

void lockOfAnotherUser(const std::string& lockName, std::uint32_t owner)
{
    fail("its lock file \"" + lockName + "\" is a file of user " + std::to_string(owner)
        + " that you may neither use nor remove; that user or root may remove it, then try again");
}

// Place::lock() in files_qt.cpp builds this same sentence itself, so new wording here has to be
// repeated there for the two to stay alike.
void lockNotNimbrels(const std::string& lockName)
{
    fail("its lock file \"" + lockName
        + "\" was not made by Nimbrel; if no other program uses it, remove it, then try again");
}

} // namespace nimbrel::files::reasons
