// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/web/storage.h"

#include <emscripten.h>

// The page's NimbrelRecord (web/record.js) keeps the record in IndexedDB. Its promises are
// awaited through asyncify: the program waits, as a desktop program waits for its disk,
// while the browser goes on.
namespace nimbrel::storage {

namespace {

// What the browser said is in its console too. The bodies are JavaScript, which
// clang-format would take for C++.
// clang-format off
EM_ASYNC_JS(int, nimbrelLoadRecord, (const char* path), {
    try {
        const name = UTF8ToString(path);
        const bytes = await NimbrelRecord.get();
        if (bytes)
            FS.writeFile(name, bytes);
        else if (FS.analyzePath(name).exists)
            FS.unlink(name);
        return 0;
    } catch (error) {
        console.warn('Nimbrel: the record could not be read from the storage:', error);
        return typeof NimbrelRecord === 'object' ? -1 : -2;
    }
});

EM_ASYNC_JS(int, nimbrelPersistRecord, (const char* path), {
    try {
        await NimbrelRecord.put(FS.readFile(UTF8ToString(path)));
        return 0;
    } catch (error) {
        console.warn('Nimbrel: the record could not be kept in the storage:', error);
        return typeof NimbrelRecord === 'object' ? -1 : -2;
    }
});
// clang-format on

// What a status of the functions above means: nothing when they did their work.
std::optional<std::string> reasonOf(int status, const char* failed)
{
    if (status == 0)
        return std::nullopt;
    return status == -2 ? "this page keeps no storage for it" : failed;
}

} // namespace

std::optional<std::string> load(const std::string& path)
{
    return reasonOf(nimbrelLoadRecord(path.c_str()), "the browser's storage could not be read");
}

std::optional<std::string> persist(const std::string& path)
{
    return reasonOf(nimbrelPersistRecord(path.c_str()), "the browser's storage could not keep it");
}

} // namespace nimbrel::storage
