// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/program.h"
#include "runtime/endsignals.h"
#include "runtime/qt/qtruntime.h"
#include "runtime/runtime.h"
#include "ui/frm1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Exit status for a command line the program does not understand.
constexpr int badUsage = 2;
// Exit status when no display can be opened.
constexpr int noDisplay = 1;

void describeProgram()
{
    QCoreApplication::setApplicationName(QString::fromUtf8(nimbrel::applicationTitle));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(nimbrel::programVersion));
}

// QApplication takes these options out of the command line itself; they are accepted here so
// that the parser, which runs before it, does not turn them away. The ones with a value first.
const char* const qtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "title",
    "name", "style", "stylesheet", "qmljsdebugger"};
const char* const qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Answers --help, --version and anything the program does not take, before any display is
// needed. Returns the exit status when the program is to end here.
std::optional<int> parseCommandLine(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    describeProgram();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"SkyDiver's Calculator: the fall time of a jump and the time to impact.\n"
        "Nimbrel takes no options of its own; it keeps its record NB_DATA in the folder "
        "it is started in."_s);
    // Qt's options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const char* name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "Nimbrel: %s Try 'Nimbrel --help'.\n", qPrintable(parser.errorText()));
        return badUsage;
    }
    // Only the parser knows Qt's own options to list; it prints them and exits with status 0.
    if (parser.isSet(u"help-all"_s))
        parser.process(QCoreApplication::arguments());
    if (parser.isSet(u"help"_s)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(u"version"_s)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        std::fprintf(stderr, "Nimbrel: unexpected argument '%s'. Try 'Nimbrel --help'.\n",
            qPrintable(positional.constFirst()));
        return badUsage;
    }
    return std::nullopt;
}

// Qt ends the process with a fatal message when no platform plugin can open a display. The
// handler is in place only while QApplication is being constructed: it holds back Qt's own
// remarks of that moment, and turns that one fatal message into a plain report and status 1.
QtMessageHandler previousHandler = nullptr;

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> held;

void reportNoDisplay()
{
    const auto value = [](const char* name) {
        const QByteArray v = qgetenv(name);
        return v.isEmpty() ? QByteArray("unset") : "'" + v + "'";
    };
    QByteArray platform;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        platform = ", QT_QPA_PLATFORM is " + value("QT_QPA_PLATFORM");
    std::fprintf(stderr,
        "Nimbrel: no display could be opened (X11 or Wayland): DISPLAY is %s, "
        "WAYLAND_DISPLAY is %s%s.\n",
        value("DISPLAY").constData(), value("WAYLAND_DISPLAY").constData(), platform.constData());
}

void releaseStartupMessages()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : std::as_const(held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previousHandler(message.type, context, message.text);
    }
    held.clear();
}

void holdStartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && text.contains(u"platform plugin"_s)) {
        reportNoDisplay();
        // Mid-construction: running Qt's exit handlers now would touch a half-built object.
        std::_Exit(noDisplay);
    }
    if (type == QtFatalMsg) {
        // Any other fatal message is Qt's to report, after what led up to it.
        releaseStartupMessages();
        previousHandler(type, context, text);
        return;
    }
    held.append({type, QByteArray(context.category ? context.category : ""), text});
}

} // namespace

int main(int argc, char* argv[])
{
    // A plain start has nothing to parse; it goes straight to the window.
    if (argc > 1) {
        if (const std::optional<int> status = parseCommandLine(argc, argv))
            return *status;
    }

    previousHandler = qInstallMessageHandler(holdStartupMessages);
    QApplication app(argc, argv);
    releaseStartupMessages();
    nimbrel::endOnTerminationSignals();
    describeProgram();
    QApplication::setDesktopFileName(QString::fromUtf8(nimbrel::desktopId));

    nimbrel::QtRuntime runtime;
    nimbrel::frm1 window(runtime);
    runtime.setParentWindow(&window);
    if (runtime.hasEnded())
        return 1;
    window.show();
    return QApplication::exec();
}
