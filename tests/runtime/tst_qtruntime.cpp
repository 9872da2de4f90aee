// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/qt/qtruntime.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::Literals::StringLiterals;

// The real dialogs, answered from a timer while they are up.
class QtRuntimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxShowsItsWholeTitle_data();
    void boxShowsItsWholeTitle();
    void inputBoxTakesALongAnswer();
};

namespace {

enum class Kind
{
    Message,
    Input
};

} // namespace

void QtRuntimeTest::boxShowsItsWholeTitle_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<nimbrel::MsgStyle>("style");
    QTest::addColumn<QString>("title");

    QTest::newRow("record question") << Kind::Input << nimbrel::MsgStyle::OkOnly
                                     << u"Blue Skies - White Clouds - Ground Rush!"_s;
    QTest::newRow("about") << Kind::Message << nimbrel::MsgStyle::Information
                           << u"Nimbrel Ver 3.0 - by the Nimbrel developers"_s;
    QTest::newRow("yes or no") << Kind::Message << nimbrel::MsgStyle::YesNo
                               << u"Cumulative Nimbrel Record"_s;
}

// A title bar sets the title in bold beside an icon and its buttons; a box narrower than
// that gets its title cut ("Blue Skies - White Clo...").
void QtRuntimeTest::boxShowsItsWholeTitle()
{
    QFETCH(Kind, kind);
    QFETCH(nimbrel::MsgStyle, style);
    QFETCH(QString, title);

    nimbrel::QtRuntime runtime;
    const QByteArray titleBytes = title.toUtf8();
    const std::string_view titleText(titleBytes.constData(), std::size_t(titleBytes.size()));
    std::optional<QSize> size;
    QTimer::singleShot(0, qApp, [&size] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            size = box->size();
            box->reject();
        }
    });
    if (kind == Kind::Input)
        runtime.inputBox("How many seconds did you fall this jump?", titleText);
    else
        runtime.messageBox("Nimbrel", style, titleText);

    QVERIFY2(size, "no box was shown");
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int titleBar = QFontMetrics(titleFont).horizontalAdvance(title) + 100;
    QVERIFY2(size->width() >= titleBar,
        qPrintable(u"%1 px wide, the title bar needs %2 px"_s.arg(size->width()).arg(titleBar)));
}

// 40,000 zeros and "45", pasted: the answer is 45 seconds, not the 0 of its first 32,767
// characters.
void QtRuntimeTest::inputBoxTakesALongAnswer()
{
    nimbrel::QtRuntime runtime;
    const QString answer = QString(40000, u'0') + u"45"_s;
    QTimer::singleShot(0, qApp, [&answer] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* field = box ? box->findChild<QLineEdit*>() : nullptr;
        if (!field)
            return;
        field->insert(answer); // what a paste does
        box->accept();
    });
    const std::string typed = runtime.inputBox(
        "How many seconds did you fall this jump?", "Blue Skies - White Clouds - Ground Rush!");
    QCOMPARE(QString::fromStdString(typed), answer);
}

QTEST_MAIN(QtRuntimeTest)
#include "tst_qtruntime.moc"
