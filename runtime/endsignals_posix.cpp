// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/endsignals.h"
#include "runtime/posix/atend.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace nimbrel {

namespace {

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t pendingSignal = 0;

// The event loop ends the program within moments; one that never gets to it (a window system
// that hangs, as Qt's X11 images do with no descriptor left) does not keep it from ending.
constexpr unsigned int secondsForTheEventLoop = 3;

// Takes the signal's usual course.
[[noreturn]] void dieOf(int signal) noexcept
{
    atEnd::removeAll();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal); // in case the signal is blocked
}

// Only async-signal-safe work here: the signal's number goes down the pipe, and the event
// loop does the rest, unless the alarm comes first.
extern "C" void onEndingSignal(int signal)
{
    const int saved = errno;
    pendingSignal = signal;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    ::alarm(secondsForTheEventLoop);
    errno = saved;
}

extern "C" void onEventLoopTooLate(int)
{
    dieOf(pendingSignal);
}

// Plain pipe() and fcntl(): not every POSIX system has pipe2().
bool makeSignalPipe()
{
    if (::pipe(signalPipe) != 0)
        return false;
    for (const int end : signalPipe) {
        if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0
            || ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK) != 0) {
            ::close(signalPipe[0]);
            ::close(signalPipe[1]);
            signalPipe[0] = signalPipe[1] = -1;
            return false;
        }
    }
    return true;
}

void endNow(int signal)
{
    ::alarm(0);
    dieOf(signal);
}

} // namespace

void endOnTerminationSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    if (signalPipe[0] >= 0 || !makeSignalPipe())
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) == 1)
            endNow(number);
    });
    struct sigaction action
    {
    };
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals)
        ::sigaction(signal, &action, nullptr);
    action.sa_handler = onEventLoopTooLate;
    ::sigaction(SIGALRM, &action, nullptr);
}

} // namespace nimbrel
