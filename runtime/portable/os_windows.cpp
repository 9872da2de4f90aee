// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/portable/os.h"

#include <QDir>
#include <QFile>

#include <io.h>
#include <windows.h>

namespace nimbrel::files::portable {

namespace {

// Asks Windows for the text of an error code and drops its line break and closing full stops: on
// an English system 5 gives "Access is denied". A code that has no text gives "error" and its
// number.
std::string wordsOf(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // trimmed() must come before the loop below: system messages end in a line break, which would
    // hide the full stop from endsWith.
    QString words = length ? QString::fromWCharArray(text, int(length)).trimmed()
                           : QStringLiteral("error %1").arg(error);
    // FormatMessageW allocated this buffer, and words holds its own copy by now. After a failure
    // text is still null, which LocalFree accepts.
    LocalFree(text);
    // "The process cannot access the file because it is being used by another process."
    while (words.endsWith(u'.'))
        words.chop(1);
    return words.toStdString();
}

} // namespace

system::Renamed renameFile(const QString& from, const QString& to)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (MoveFileExW(
            source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    // Read at once, as a later system call, such as those in wordsOf, may overwrite it.
    const DWORD error = GetLastError();
    using Cause = system::SystemError::Cause;
    using Outcome = system::Renamed::Outcome;
    // A file that another program (a backup, OneDrive, a virus scanner) holds open without
    // sharing is free again in moments.
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    const Cause cause = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
        ? Cause::Refused
        : error == ERROR_TOO_MANY_OPEN_FILES ? Cause::NoDescriptors
                                             : Cause::Other;
    return {held ? Outcome::Busy : Outcome::Failed, {cause, wordsOf(error)}};
}

bool isHeldOpen(const QString& path)
{
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    // The probe itself shares everything, so a sharing violation means that another handle does
    // not share reading.
    const HANDLE probe = CreateFileW(file.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    const DWORD error = GetLastError();
    // A missing file or a refused access fails the probe too, but does not count as held.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool syncToDisk(QFile& file)
{
    // Qt's own buffer goes first: FlushFileBuffers reaches only what the system already has.
    if (!file.flush())
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

} // namespace nimbrel::files::portable
