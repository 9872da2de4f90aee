// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/files_reasons.h"
#include "runtime/portable/lock.h"
#include "runtime/web/storage.h"

#include <emscripten.h>

// A page's lock: the Web Lock that every tab of the page takes for the record, the page's own
// commands among them (web/record.js). No lock file: the program's files go with the tab, and
// only the record reaches the browser's storage.
namespace nimbrel::files::portable {

namespace {

// clang-format off
EM_ASYNC_JS(int, nimbrelTryLockRecord, (), {
    if (typeof NimbrelRecord !== 'object')
        return -2;
    try {
        return (await NimbrelRecord.tryLock()) ? 1 : 0;
    } catch (error) {
        console.warn('Nimbrel: no lock on the record:', error);
        return -1;
    }
});

EM_JS(void, nimbrelUnlockRecord, (), {
    NimbrelRecord.unlock();
});
// clang-format on

class HeldWebLock : public Lock
{
public:
    HeldWebLock() = default;
    HeldWebLock(const HeldWebLock&) = delete;
    HeldWebLock& operator=(const HeldWebLock&) = delete;
    ~HeldWebLock() override { nimbrelUnlockRecord(); }
};

} // namespace

std::variant<std::unique_ptr<Lock>, Holder> Lock::take(const QString& path)
{
    const std::string lockName = "the lock that the page's tabs share";
    using Cause = system::SystemError::Cause;
    switch (nimbrelTryLockRecord()) {
    case 1:
        break;
    case 0: {
        Holder holder;
        holder.kind = Holder::Kind::Nimbrel; // in another tab, or the page's own command
        return holder;
    }
    case -2:
        reasons::lockCannotBeMade(lockName, {Cause::Other, "this page keeps no storage for it"});
    default:
        reasons::lockCannotBeMade(lockName,
            {Cause::Other,
                "the page must be opened over HTTPS or from this computer "
                "(localhost)"});
    }
    auto lock = std::make_unique<HeldWebLock>();
    // Another tab may have written the record since the folder was reached.
    if (const auto error = storage::load(path.toStdString()))
        reasons::cannotRead({Cause::Other, *error});
    return lock;
}

} // namespace nimbrel::files::portable
