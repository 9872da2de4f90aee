// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/optionals.h"
#include "tests/support/scriptedruntime.h"
#include "ui/frm1.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

// The offscreen platform tells of every window feature it lacks (size hints, raising,
// keyboard grabs); that is noise here.
inline void silenceOffscreenLimits()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.contains(QLatin1String("This plugin does not support")))
                previous(type, context, message);
        });
}

// How a box looks: its buttons and icon, or Input for an input box.
inline QString styleName(std::optional<nimbrel::MsgStyle> style)
{
    if (!style)
        return QStringLiteral("Input");
    switch (*style) {
    case nimbrel::MsgStyle::OkOnly:
        return QStringLiteral("OkOnly");
    case nimbrel::MsgStyle::YesNo:
        return QStringLiteral("YesNo");
    case nimbrel::MsgStyle::Critical:
        return QStringLiteral("Critical");
    case nimbrel::MsgStyle::Exclamation:
        return QStringLiteral("Exclamation");
    case nimbrel::MsgStyle::Information:
        return QStringLiteral("Information");
    }
    return QString::number(int(*style));
}

// A box as WindowFixture::boxes() lists it: "style|title|text".
inline QString shownBox(
    std::optional<nimbrel::MsgStyle> style, const QString& title, const QString& text)
{
    return styleName(style) + QLatin1Char('|') + title + QLatin1Char('|') + text;
}

inline QString messageBox(
    nimbrel::MsgStyle style, const QString& text, const QString& title = QStringLiteral("Nimbrel"))
{
    return shownBox(style, title, text);
}

inline QString inputBox(const QString& prompt, const QString& title)
{
    return shownBox(std::nullopt, title, prompt);
}

// The program's own report of a failure that nothing caught.
inline QString failureReport(const QString& failure)
{
    return messageBox(nimbrel::MsgStyle::Critical, QStringLiteral("Run-time error: ") + failure);
}

// A shown window on a scripted runtime, and short ways to reach its controls by name.
class WindowFixture
{
public:
    nimbrel::ScriptedRuntime rt;
    std::unique_ptr<nimbrel::frm1> window;

    bool start()
    {
        static const bool silenced = (silenceOffscreenLimits(), true);
        Q_UNUSED(silenced);
        window = std::make_unique<nimbrel::frm1>(rt);
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    template<class T = QWidget> T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* field(const char* name) const { return find<QLineEdit>(name); }
    QLabel* label(const char* name) const { return find<QLabel>(name); }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QAction* action(const char* name) const { return find<QAction>(name); }

    QString text(const char* name) const
    {
        if (auto* edit = field(name))
            return edit->text();
        if (auto* push = button(name))
            return push->text();
        return label(name)->text();
    }

    QString focusName() const
    {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    // The boxes shown so far, in order.
    QStringList boxes() const
    {
        QStringList shown;
        for (const auto& box : rt.boxes())
            shown << shownBox(
                box.style, QString::fromStdString(box.title), QString::fromStdString(box.text));
        return shown;
    }

    // None while the program runs on.
    std::optional<int> exitCode() const { return rt.exitCode(); }
};
