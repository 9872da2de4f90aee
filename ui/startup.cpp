// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/startup.h"

#include "config/program.h"
#include "core/record.h"
#include "runtime/advice.h"
#include "runtime/runtime.h"
#include "ui/console.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

std::string helpText()
{
    const std::string name(applicationTitle);
    const std::string record(recordFileName);
    return "Usage: " + name
        + " [options]\n"
          "SkyDiver's Calculator: the fall time of a jump and the time to impact.\n"
          "\n"
          "Options:\n"
          "  -h, --help     Displays this help.\n"
          "  -v, --version  Displays version information.\n"
          "\n"
        + name
        + " takes no arguments of its own: Qt's options (such as -platform NAME or\n"
          "-style NAME) go to Qt, and anything else is ignored.\n"
          "\n"
          "The cumulative record is the file "
        + record + " in the folder " + name + " is started in.\n" + name
        + " never creates it: to start a record there, write 0,0,0 into it, e.g.\n"
          "  "
        + std::string(advice::startARecordCommand) + "\n";
}

bool isOneOf(const char* argument, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (std::strcmp(argument, name) == 0)
            return true;
    }
    return false;
}

DisplayGuard* activeGuard = nullptr;

} // namespace

std::optional<int> answerCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (isOneOf(argv[i], {"--help", "-h", "--help-all"})) {
            showCommandLineAnswer(helpText());
            return 0;
        }
        if (isOneOf(argv[i], {"--version", "-v"})) {
            showCommandLineAnswer(
                std::string(applicationTitle) + ' ' + std::string(programVersion) + '\n');
            return 0;
        }
    }
    return std::nullopt;
}

DisplayGuard::DisplayGuard()
{
    activeGuard = this;
    m_previous = qInstallMessageHandler(&DisplayGuard::hold);
}

DisplayGuard::~DisplayGuard()
{
    release();
    activeGuard = nullptr;
}

void DisplayGuard::release()
{
    qInstallMessageHandler(m_previous);
    for (const Held& message : std::as_const(m_held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        m_previous(message.type, context, message.text);
    }
    m_held.clear();
}

// Qt ends the process with a fatal message when no platform plugin can open a display.
void DisplayGuard::hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    DisplayGuard& guard = *activeGuard;
    if (type == QtFatalMsg && text.contains(u"platform plugin"_s))
        guard.reportNoDisplay();
    if (type == QtFatalMsg) {
        // Any other fatal message is Qt's to report, after what led up to it.
        guard.release();
        guard.m_previous(type, context, text);
        return;
    }
    guard.m_held.append({type, QByteArray(context.category ? context.category : ""), text});
}

void DisplayGuard::reportNoDisplay() const
{
    const auto value = [](const char* name) {
        const QByteArray v = qgetenv(name);
        return v.isEmpty() ? QByteArray("unset") : "'" + v + "'";
    };
    QByteArray platform;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        platform = ", QT_QPA_PLATFORM is " + value("QT_QPA_PLATFORM");
    // A display of a kind whose plugin is not installed is there, but cannot be opened.
    static const QRegularExpression missingPlugin(
        u"Could not find the Qt platform plugin \"([^\"]+)\""_s);
    QByteArray missing;
    for (const Held& message : m_held) {
        if (const auto match = missingPlugin.match(message.text); match.hasMatch())
            missing
                += "; Qt's platform plugin '" + match.captured(1).toUtf8() + "' is not installed";
    }
    std::fprintf(stderr,
        "%.*s: no display could be opened (X11 or Wayland): DISPLAY is %s, "
        "WAYLAND_DISPLAY is %s%s%s.\n",
        int(applicationTitle.size()), applicationTitle.data(), value("DISPLAY").constData(),
        value("WAYLAND_DISPLAY").constData(), platform.constData(), missing.constData());
    // Mid-construction: running Qt's exit handlers now would touch a half-built object.
    std::_Exit(failureStatus);
}

} // namespace nimbrel
