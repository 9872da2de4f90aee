// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scriptedruntime.h"

namespace nimbrel {

// Plays the user in tests: show() records each box, and a box that wants an answer then takes the
// next one from the queue the test filled beforehand. Trouble goes into m_problems instead of
// stopping the run, so the test reads that list afterwards. whileShown runs once the box is
// recorded but before its answer is taken.
void ScriptedRuntime::show(Box box)
{
    if (hasEnded())
        m_problems.push_back("a box after the end of the program: " + box.text);
    m_boxes.push_back(std::move(box));
    if (whileShown)
        whileShown(m_boxes.back());
}

std::optional<ScriptedRuntime::Reply> ScriptedRuntime::takeReply(const Box& box)
{
    if (m_replies.empty()) {
        m_problems.push_back("no answer scripted for: " + box.text);
        return std::nullopt;
    }
    Reply reply = std::move(m_replies.front());
    m_replies.pop_front();
    const bool forInput = reply.kind == Reply::Text || reply.kind == Reply::Cancel;
    // The reply has already left the queue, so one of the wrong kind is used up and cannot shift
    // onto the next box.
    if (forInput != box.isInput()) {
        m_problems.push_back("the scripted answer does not fit: " + box.text);
        return std::nullopt;
    }
    return reply;
}

MsgAnswer ScriptedRuntime::messageBox(
    std::string_view message, MsgStyle style, std::optional<std::string_view> title)
{
    show({style, std::string(title.value_or(applicationTitle)), std::string(message)});
    if (style != MsgStyle::YesNo)
        return MsgAnswer::Ok;
    const auto reply = takeReply(m_boxes.back());
    // With no fitting reply, a Yes/No box counts as No.
    return reply && reply->kind == Reply::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

std::string ScriptedRuntime::inputBox(std::string_view prompt, std::string_view title)
{
    show({std::nullopt, std::string(title), std::string(prompt)});
    const auto reply = takeReply(m_boxes.back());
    // Cancel carries no text, so it returns the same empty string as an empty answer.
    return reply ? reply->text : std::string();
}

void ScriptedRuntime::showFailureReport(const Failure& failure)
{
    show({MsgStyle::Critical, std::string(applicationTitle), describeFailure(failure)});
}

void ScriptedRuntime::quit(int exitCode)
{
    if (m_exitCode)
        m_problems.push_back("the program ended twice");
    m_exitCode = exitCode;
}

} // namespace nimbrel
