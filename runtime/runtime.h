// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The services every part of the program calls: message box, input box, failure trapping
// and program end. The window reaches the user only through a Runtime.

#include "runtime/failure.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view applicationTitle = "Nimbrel";

// The status of a program that ended on a failure report, or could not open a display.
inline constexpr int failureStatus = 1;

// The message box's style and answer codes, as data: a style is a button code (0 for OK,
// 4 for Yes and No) plus an icon code (16, 48 or 64); an answer names the button pressed.
enum class MsgStyle : int
{
    OkOnly = 0,
    YesNo = 4,
    Critical = 16, // the platform's report of a failure that no handler caught
    Exclamation = 48,
    Information = 64,
};

enum class MsgAnswer : int
{
    Ok = 1,
    Yes = 6,
    No = 7,
};

// Thrown by Runtime::endProgram. It is deliberately no std::exception, so that nothing but
// the event boundary can catch it, and unwinds to there: nothing after an end runs.
struct ProgramEnd
{
    int exitCode = 0;
};

class Runtime
{
public:
    virtual ~Runtime() = default;

    // A box given no title carries the application title.
    virtual MsgAnswer messageBox(std::string_view message, MsgStyle style,
        std::optional<std::string_view> title = std::nullopt)
        = 0;
    // The typed text; the empty text when the user cancels.
    virtual std::string inputBox(std::string_view prompt, std::string_view title) = 0;

    [[noreturn]] void endProgram(int exitCode = 0) { throw ProgramEnd {exitCode}; }

    bool hasEnded() const noexcept { return m_ended; }
    // The status the program ended with; 0 until it has.
    int exitCode() const noexcept { return m_exitCode; }

    // Runs one event handler to its end and tells whether it ran. A failure that the
    // handler does not catch is reported and ends the program. Handlers do not nest: an
    // event raised while one runs (only possible behind a modal box, or from the handler's
    // own window changes) is dropped, and once the program has ended no handler runs again.
    template<class Handler> bool runHandler(Handler&& handler) noexcept
    {
        if (m_ended || m_inHandler)
            return false;
        m_inHandler = true;
        try {
            handler();
        } catch (const ProgramEnd& end) {
            finish(end.exitCode);
        } catch (const Failure& failure) {
            reportUncaught(failure);
        } catch (const std::exception& error) {
            reportUncaught(Failure(FailureKind::Internal, error.what()));
        }
        m_inHandler = false;
        return true;
    }

protected:
    // The platform's own report of a failure that no handler caught.
    virtual void showFailureReport(const Failure& failure) = 0;
    // Leaves the event loop; called once.
    virtual void quit(int exitCode) = 0;

private:
    void finish(int exitCode) noexcept;
    void reportUncaught(const Failure& failure) noexcept;

    bool m_ended = false;
    bool m_inHandler = false;
    int m_exitCode = 0;
};

// Failure trapping of the skipping kind: a failing step is abandoned and the caller goes on.
template<class Step> void skipOnFailure(Step&& step)
{
    try {
        step();
    } catch (const Failure&) { // NOLINT(bugprone-empty-catch)
    }
}

} // namespace nimbrel
