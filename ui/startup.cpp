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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

struct Option
{
    std::string names;
    std::string_view description;
};

std::vector<Option> options()
{
    std::string help = "-h, --help";
    if (!nativeHelpSwitch.empty())
        help = std::string(nativeHelpSwitch) + ", " + help;
    return {{help, "Displays this help."}, {"-v, --version", "Displays version information."}};
}

// A terminal's face is fixed-width: the descriptions line up in a column, and the text keeps
// within 80 of its columns. A box's face is proportional, so blanks cannot line anything up:
// each description goes on a line of its own below its option, and the box wraps each
// paragraph to its own width.
enum class Layout
{
    Terminal,
    Box
};

std::string helpText(Layout layout)
{
    const std::string name(applicationTitle);
    const std::string record(recordFileName);
    const char* const wrap = layout == Layout::Terminal ? "\n" : " ";
    std::string text = "Usage: " + name
        + " [options]\n"
          "SkyDiver's Calculator: the fall time of a jump and the time to impact.\n"
          "\n"
          "Options:\n";
    const std::vector<Option> all = options();
    std::size_t widest = 0;
    for (const Option& option : all)
        widest = std::max(widest, option.names.size());
    for (const Option& option : all) {
        if (layout == Layout::Terminal)
            text += "  " + option.names + std::string(widest - option.names.size() + 2, ' ')
                + std::string(option.description) + '\n';
        else
            text += "  " + option.names + "\n      " + std::string(option.description) + '\n';
    }
    return text + "\n" + name
        + " takes no arguments of its own: Qt's options (such as -platform NAME or" + wrap
        + "-style NAME) go to Qt, and anything else is ignored.\n"
          "\n"
          "The cumulative record is the file "
        + record + " in the folder " + name + " is started in." + wrap + name
        + " never creates it: to start a record there, write 0,0,0 into it, e.g.\n"
          "  "
        + std::string(advice::startARecordCommand) + "\n";
}

bool asksForHelp(std::string_view argument)
{
    return argument == "--help" || argument == "-h" || argument == "--help-all"
        || (!nativeHelpSwitch.empty() && argument == nativeHelpSwitch);
}

bool asksForVersion(std::string_view argument)
{
    return argument == "--version" || argument == "-v";
}

DisplayGuard* activeGuard = nullptr;

} // namespace

std::optional<int> answerCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (asksForHelp(argv[i])) {
            showCommandLineAnswer({helpText(Layout::Terminal), helpText(Layout::Box)});
            return 0;
        }
        if (asksForVersion(argv[i])) {
            const std::string version
                = std::string(applicationTitle) + ' ' + std::string(programVersion) + '\n';
            showCommandLineAnswer({version, version});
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
