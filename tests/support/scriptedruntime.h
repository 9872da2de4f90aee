// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/runtime.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// A Runtime for tests: records every box and answers from a queue given in advance.
// A box that the script did not expect is noted in problems(), so a test that checks
// problems() is empty fails on it.
class ScriptedRuntime : public Runtime
{
public:
    struct Box
    {
        std::optional<MsgStyle> style; // none for an input box
        std::string title;
        std::string text; // the message, or the input box's prompt

        bool isInput() const { return !style; }
        bool operator==(const Box&) const = default;
    };

    // Answers, consumed in order by Yes/No boxes and input boxes (OK boxes take none).
    void answerYes() { m_replies.push_back(Reply {Reply::Yes, {}}); }
    void answerNo() { m_replies.push_back(Reply {Reply::No, {}}); }
    void type(std::string text) { m_replies.push_back(Reply {Reply::Text, std::move(text)}); }
    void cancel() { m_replies.push_back(Reply {Reply::Cancel, {}}); }

    // Called while each box is up, to look at what stands behind it.
    std::function<void(const Box&)> whileShown;

    const std::vector<Box>& boxes() const { return m_boxes; }
    const std::vector<std::string>& problems() const { return m_problems; }
    std::size_t unusedReplies() const { return m_replies.size(); }
    std::optional<int> exitCode() const { return m_exitCode; }

    MsgAnswer messageBox(std::string_view message, MsgStyle style,
        std::optional<std::string_view> title = std::nullopt) override;
    std::string inputBox(std::string_view prompt, std::string_view title) override;

protected:
    void showFailureReport(const Failure& failure) override;
    void quit(int exitCode) override;

private:
    struct Reply
    {
        enum Kind
        {
            Yes,
            No,
            Text,
            Cancel
        } kind;
        std::string text;
    };

    void show(Box box);
    std::optional<Reply> takeReply(const Box& box);

    std::vector<Box> m_boxes;
    std::deque<Reply> m_replies;
    std::vector<std::string> m_problems;
    std::optional<int> m_exitCode;
};

} // namespace nimbrel
