// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/recordupdate.h"
#include "runtime/endsignals.h"
#include "runtime/failure.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// What a second copy of the program, or another user, does in a child process of the record's
// POSIX tests (posixtest::Child starts it): the test binary started again with
// NIMBREL_TEST_CHILD naming what to do, in the folder of the record. It writes a line when it
// gets somewhere the parent waits for, and ends with 0 when the update went through, 3 after a
// failure (its report on standard error), 4 when it should have dropped root's privileges and
// had not, 5 when the record was held up.
namespace posixtest {

inline void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

inline void limitFileSize(rlim_t bytes)
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The number behind "mode:", or fallback.
inline long numberOf(std::string_view mode, long fallback)
{
    const std::size_t colon = mode.find(':');
    return colon == std::string_view::npos ? fallback : std::atol(mode.data() + colon + 1);
}

inline int runUpdateChild(std::string_view mode, int argc, char* argv[])
{
    using namespace nimbrel;
    QCoreApplication app(argc, argv);
    endOnTerminationSignals();
    const auto is = [&](std::string_view name) {
        return mode == name || (mode.starts_with(name) && mode[name.size()] == ':');
    };
    try {
        // An update as the menu command runs it, once the privileges are dropped ("write"),
        // under a file-size limit ("update-limited:BYTES"); "asked" says that the questions
        // began.
        if (is("write") || is("update") || is("update-limited")) {
            if (is("write") && geteuid() == 0)
                return 4; // the test would prove nothing
            if (is("update-limited"))
                limitFileSize(rlim_t(numberOf(mode, 5)));
            std::string heldUp;
            auto update = RecordUpdate::begin(std::string(recordFileName), &heldUp);
            if (!update) {
                say(heldUp);
                return 5;
            }
            say("asked");
            update->commit(Record {1, 2, 3});
            return 0;
        }
        if (is("hold-lock")) {
            std::string heldUp;
            const auto update = RecordUpdate::begin(std::string(recordFileName), &heldUp);
            say(update ? "locked" : "busy: " + heldUp);
            std::getchar(); // hold it until the parent closes our input or kills us
            return 0;
        }
        // The limit comes after the questions, for the final write alone.
        if (is("limited")) {
            auto update = RecordUpdate::begin();
            limitFileSize(5);
            if (!update)
                return 5;
            update->commit(Record {12, 0, 15});
            return 0;
        }
        // Updates one after another ("updates:COUNT"), each either through or refused: a line
        // for each.
        if (is("updates")) {
            for (long round = 0; round < numberOf(mode, 1); ++round) {
                try {
                    auto update = RecordUpdate::begin();
                    if (update)
                        update->commit(Record {1, 2, std::int16_t(round % 60)});
                    say(update ? "updated" : "busy");
                } catch (const Failure& failure) {
                    say(std::string("refused: ") + failure.what());
                }
            }
            return 0;
        }
        // Another user, in a folder they may rename entries in, swaps NB_DATA with their own
        // "decoy" as fast as the system lets them, until they are killed.
        if (is("swap")) {
            say("swapping");
            for (;;)
                ::renameat2(AT_FDCWD, "NB_DATA", AT_FDCWD, "decoy", RENAME_EXCHANGE);
        }
        // An update with only so many descriptors left to open ("descriptors:FREE").
        if (is("descriptors")) {
            rlimit files {};
            getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = std::min<rlim_t>(files.rlim_cur, 64); // quick to fill
            setrlimit(RLIMIT_NOFILE, &files);
            std::vector<int> taken;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
                taken.push_back(fd);
            for (long free = numberOf(mode, 0); free > 0 && !taken.empty(); --free) {
                ::close(taken.back());
                taken.pop_back();
            }
            auto update = RecordUpdate::begin();
            if (!update)
                return 5;
            update->commit(Record {1, 2, 3});
            return 0;
        }
        // An update that is asking its questions, or writing the record over and over with
        // the lock held.
        // ... or asking them while the window system hangs: the event loop never runs again.
        const bool asking = is("asking");
        auto update = RecordUpdate::begin();
        if (!update)
            return 5;
        Record record = update->record();
        say("ready");
        if (asking)
            return QCoreApplication::exec();
        if (is("hanging")) {
            for (;;)
                ::pause();
        }
        for (;;) {
            record.seconds = std::int16_t((record.seconds + 1) % 60);
            update->commit(record);
            QCoreApplication::processEvents();
            update.reset();
            update = RecordUpdate::begin();
            if (!update)
                return 5;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 3;
    }
}

} // namespace posixtest

// A test program whose children run the modes above.
#define NIMBREL_UPDATE_TEST_MAIN(TestObject)                                                       \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        if (const char* mode = std::getenv("NIMBREL_TEST_CHILD"))                                  \
            return posixtest::runUpdateChild(mode, argc, argv);                                    \
        QCoreApplication app(argc, argv);                                                          \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
