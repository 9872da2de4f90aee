// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program does before its window exists: answering --help and --version in the
// terminal, and a plain report where no display can be opened.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace nimbrel {

// Answers --help (-h, --help-all) and --version (-v) on standard output, without a display,
// and gives the status to end with. Every other argument is Qt's to take or nobody's: the
// program has no arguments of its own, so they leave the window to open as always.
std::optional<int> answerCommandLine(int argc, char* argv[]);

// For as long as it lives (while the application object is being built): Qt's failure to
// open any display ends the program with a one-line report and failureStatus instead of Qt's
// abort; Qt's other remarks of that moment are held back and passed on when it goes.
class DisplayGuard
{
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text);
    [[noreturn]] void reportNoDisplay() const;
    void release();

    QtMessageHandler m_previous = nullptr;
    QList<Held> m_held;
};

} // namespace nimbrel
