// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/portable/os.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace nimbrel::files::portable {

system::Renamed renameFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    const int error = errno;
    using Cause = system::SystemError::Cause;
    const Cause cause = error == EACCES || error == EPERM || error == EROFS ? Cause::Refused
        : error == EMFILE || error == ENFILE                                ? Cause::NoDescriptors
                                                                            : Cause::Other;
    // fusefat 0.3 will not put a file in another's place.
    const auto outcome = error == EEXIST || error == ENOTEMPTY ? system::Renamed::Outcome::Exists
                                                               : system::Renamed::Outcome::Failed;
    return {outcome, {cause, std::strerror(error)}};
}

bool syncToDisk(QFile& file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

// Every program may open a file that another holds open.
bool isHeldOpen(const QString&)
{
    return false;
}

} // namespace nimbrel::files::portable
