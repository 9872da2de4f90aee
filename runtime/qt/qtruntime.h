// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/runtime.h"

#include <QPointer>
#include <QWidget>

namespace nimbrel {

// The Runtime of the real program: modal Qt dialogs over the main window.
class QtRuntime : public Runtime
{
public:
    // The window that the boxes are modal to; may be set after construction.
    void setParentWindow(QWidget* window) { m_parent = window; }

    MsgAnswer messageBox(std::string_view message, MsgStyle style,
        std::optional<std::string_view> title = std::nullopt) override;
    std::string inputBox(std::string_view prompt, std::string_view title) override;

protected:
    void showFailureReport(const Failure& failure) override;
    void quit(int exitCode) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace nimbrel
