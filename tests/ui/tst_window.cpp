// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/program.h"
#include "core/commands.h"
#include "core/plausibility.h"
#include "tests/support/scratchfolder.h"
#include "tests/ui/windowfixture.h"

#include <QAccessible>
#include <QDir>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

using namespace Qt::Literals::StringLiterals;
using nimbrel::MsgStyle;

namespace {
// What a menu item does first that a user sees.
enum class Outcome
{
    // The test looks for a recorded message box and compares the title of the first one.
    Box,
    // The test waits for exit code 0 and requires that no box was shown on the way.
    ProgramEnd,
    // The sign of it is that txtTV, which starts as "120", becomes empty with no box shown.
    ClearedWindow,
};
} // namespace

// QTest::addColumn and QFETCH carry test data through Qt's metatype system, so Outcome has to be
// declared to it. The macro must stand at global scope, which is why it follows the closing brace
// of the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class WindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init() before and cleanup() after each data row, not just once per test
    // function. A row therefore starts with a new window, and nothing it clicks or types reaches
    // the next row.
    void init();
    void cleanup();

    void initialFace_data();
    void initialFace();
    void controlLook_data();
    void controlLook();
    void controlsDoNotOverlap();
    void captionsFit_data();
    void captionsFit();
    void tabOrder();
    void altKeysInFields_data();
    void altKeysInFields();
    void menus();
    void menuAccessLetters_data();
    void menuAccessLetters();
    void aboutAndHelp();
    void leavingEndsAtOnce_data();
    void leavingEndsAtOnce();
    void sizeIsFixedToTheGoldenRatio();
    void centredOnTheUsableArea();
    void minimisingChangesNothing();
    void offersNoMaximising();
    void icon();
    void iconAtEverySize_data();
    void iconAtEverySize();
    void iconSizesOffered();
    void accessibleNames();
    void resultsAreAnnounced_data();
    void resultsAreAnnounced();

private:
    // The implicit destructor would drop m_dir before f, because members die in reverse order of
    // declaration. cleanup() resets them by hand in the order needed: first the fixture, then the
    // folder.
    std::unique_ptr<WindowFixture> f;
    std::optional<ScratchFolder> m_dir;
};

void WindowTest::init()
{
    // The folder exists before the fixture starts and goes away after it. A failed QVERIFY in here
    // makes QtTest skip the test function for that row, so the tests can use f without checking
    // it.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->start());
}

void WindowTest::cleanup()
{
    f.reset();
    m_dir.reset();
}

void WindowTest::initialFace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The object name serves twice, as the row's tag in the test log and as the value by which the
    // test looks up the control.
    auto row = [](const char* name, const QString& text) {
        QTest::newRow(name) << QString::fromLatin1(name) << text;
    };
    row("lblQT2", u" If you find Life dull and boring..............Risk It ! "_s);
    row("lblQT", u" A Short Wild Life is better than a Long Dull One......... "_s);
    row("txtTV", u"120"_s);
    row("txtAX", u"13500"_s);
    row("txtAD", u"2500"_s);
    row("cmdJump", u"&Shutup and Jump!"_s);
    row("lblAns", QString());
    row("cmdGoin", u"&Go In"_s);
    row("lblGoin", QString());
}

void WindowTest::initialFace()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The byte array made by toLatin1() lives until the end of the full expression, so the pointer
    // is good for the duration of this call. Kept in a variable for a later statement, it would
    // dangle.
    QCOMPARE(f->text(name.toLatin1().constData()), text);
    QCOMPARE(f->window->windowTitle(), u" Nimbrel V.3 - by the Nimbrel developers"_s);
    QCOMPARE(f->focusName(), u"cmdJump"_s);
}

void WindowTest::controlLook_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels"); // at 15 twips a pixel; an empty size sizes itself
    QTest::addColumn<QColor>("colour"); // invalid: the system's
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("italic");

    const QColor red(255, 0, 0), blue(0, 0, 255), cyan(0, 255, 255);
    // Positions are relative to the control's parent. The fields sit inside frames, so txtAX and
    // txtAD can both be at (7, 18) without meeting. For txtTV, 6 + 100 = 106 and 18 + 28 = 46 stay
    // within a frame of 113 by 53 pixels.
    auto row = [](const char* name, QRect pixels, QColor colour, double points, bool italic) {
        QTest::newRow(name) << QString::fromLatin1(name) << pixels << colour << points << italic;
    };
    row("lblQT2", QRect(8, 8, 0, 0), blue, 9.75, false);
    row("lblQT", QRect(152, 33, 0, 0), red, 9.75, true);
    row("Frame1", QRect(58, 80, 113, 53), cyan, 8.25, false);
    row("txtTV", QRect(6, 18, 100, 28), blue, 12, false);
    row("Frame2", QRect(209, 80, 113, 53), cyan, 8.25, false);
    row("txtAX", QRect(7, 18, 100, 28), blue, 12, false);
    row("Frame3", QRect(361, 80, 113, 53), cyan, 8.25, false);
    row("txtAD", QRect(7, 18, 100, 28), blue, 12, false);
    row("cmdJump", QRect(149, 161, 115, 33), QColor(), 8.25, false);
    row("lblAns", QRect(267, 161, 150, 33), red, 12, false);
    row("cmdGoin", QRect(149, 209, 115, 33), QColor(), 8.25, false);
    row("lblGoin", QRect(267, 209, 150, 33), red, 12, false);
}

void WindowTest::controlLook()
{
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    QFETCH(QColor, colour);
    QFETCH(double, points);
    QFETCH(bool, italic);

    const QWidget* control = f->find(name.toLatin1().constData());
    QVERIFY(control);
    QCOMPARE(control->pos(), pixels.topLeft());
    // QRect counts as empty when its width or height is below 1, yet keeps its corner. QRect(8, 8,
    // 0, 0) thus still checks the position above, while the size is compared with the control's
    // own hint.
    if (pixels.isEmpty())
        QCOMPARE(control->size(), control->sizeHint()); // sized to its caption
    else
        QCOMPARE(control->size(), pixels.size());

    const QFont font = control->font();
    // The classic dialog face where it is installed, else an installed one like it.
    const QStringList installed = QFontDatabase::families();
    // QFont::family() gives the family asked for, not the one the system ends up drawing with.
    // Requiring it to be installed rules out a name that would be silently substituted.
    QVERIFY2(installed.contains(font.family()), qPrintable(font.family()));
    // The classic face is demanded only if it can be scaled. Where just a bitmap version is
    // installed, another installed family passes, in line with what captionsFit() requires of the
    // face in use.
    if (installed.contains(u"MS Sans Serif"_s)
        && QFontDatabase::isSmoothlyScalable(u"MS Sans Serif"_s))
        QCOMPARE(font.family(), u"MS Sans Serif"_s);
    QVERIFY(font.bold());
    QCOMPARE(font.italic(), italic);
    QCOMPARE(font.pointSizeF(), points);

    if (colour.isValid()) {
        const QPalette palette = control->palette();
        // A line edit draws with the Text and Base roles, while labels and group boxes use
        // WindowText and Window. Checking the wrong pair would compare colours that the control
        // does not paint with.
        const bool field = qobject_cast<const QLineEdit*>(control);
        QCOMPARE(palette.color(field ? QPalette::Text : QPalette::WindowText), colour);
        QCOMPARE(palette.color(field ? QPalette::Base : QPalette::Window), QColor(0, 0, 0));
        // A plain widget does not paint its Window colour unless autoFillBackground is set, so a
        // black palette entry alone would not show. A line edit fills its own Base and is exempt.
        QVERIFY(field || control->autoFillBackground());
    } else {
        // An invalid colour marks the two buttons. Their face is compared with the application's
        // palette for that kind of widget, so the test holds under whatever colours the desktop
        // uses.
        QCOMPARE(control->palette().color(QPalette::Button),
            QApplication::palette(control).color(QPalette::Button));
    }
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
}

void WindowTest::controlsDoNotOverlap()
{
    const QWidget* client = f->window->centralWidget();
    QCOMPARE(client->palette().color(QPalette::Window), QColor(0, 0, 0));
    // Only direct children are taken. Their geometry() is in the client's coordinates, so it can
    // be compared with client->rect() and between controls. The fields lie within their frames and
    // would count as overlaps if the search went deeper.
    const QList<QWidget*> controls = client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(controls.size(), 9); // two mottos, three frames, two buttons, two results
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QVERIFY2(client->rect().contains(controls[i]->geometry()),
            qPrintable(controls[i]->objectName() + u" leaves the window"_s));
        // Starting at i + 1 looks at each pair once, 36 pairs for nine controls. A narrow gap is
        // enough: cmdJump covers x from 149 to 263 and lblAns starts at 267.
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                qPrintable(
                    controls[i]->objectName() + u" overlaps "_s + controls[j]->objectName()));
    }
}

void WindowTest::captionsFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // empty: the one it starts with
    auto row = [](const char* name, const QString& caption = {}) {
        // The caption is part of the tag because the same control has several rows: cmdJump is
        // tested with its first caption and again with the one it gets after a calculation.
        QTest::addRow("%s %s", name, qPrintable(caption)) << QString::fromLatin1(name) << caption;
    };
    row("lblQT2");
    row("lblQT");
    row("Frame1");
    row("Frame2");
    row("Frame3");
    row("cmdJump");
    row("cmdJump", QString::fromUtf8(nimbrel::fallTimeCommand.caption));
    row("cmdGoin");
    row("cmdGoin", QString::fromUtf8(nimbrel::timeToImpactCommand.caption));
    row("lblAns", u"68 seconds"_s);
    row("lblAns", QString::fromUtf8(nimbrel::bogusResult));
    row("lblGoin", u"-32768 seconds"_s);
}

// Every caption is drawn whole, in a face that scales to the size asked for: a bitmap face
// comes out at a size of its own, without bold, and clips.
void WindowTest::captionsFit()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QWidget* control = f->find(name.toLatin1().constData());
    QVERIFY(control);
    // QFont holds the request, QFontInfo what the system matched to it. Only the latter reveals a
    // substituted bitmap face or a missing bold.
    const QFontInfo used(control->font());
    QVERIFY2(QFontDatabase::isSmoothlyScalable(used.family(), used.styleName()),
        qPrintable(used.family() + u" "_s + used.styleName()));
    QVERIFY2(used.bold(), qPrintable(used.family()));

    if (auto* box = qobject_cast<QGroupBox*>(control)) {
        // initStyleOption() is protected in QGroupBox, so the option is filled in by hand. The
        // style needs the title, the alignment and the subcontrols to work out where it puts the
        // label. The caption column is not used for frames, and their rows end at the return
        // below.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        const QRect label = box->style()->subControlRect(
            QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        QVERIFY2(box->rect().contains(label)
                && label.width() >= QFontMetrics(box->font()).horizontalAdvance(box->title()),
            qPrintable(box->title()));
        return;
    }
    const QFontMetrics metrics(control->font());
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        if (!caption.isEmpty())
            button->setText(caption);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // This is the area left for the text once the style has taken its bevel and margins, so it
        // is narrower than the button itself.
        const QRect room
            = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // The ampersand marks the access key and is not drawn. "&Go In" is measured as "Go In";
        // leaving the sign in would demand room that the caption does not need.
        const QString shown = QString(button->text()).remove(u'&');
        QVERIFY2(metrics.horizontalAdvance(shown) <= room.width(), qPrintable(shown));
        return;
    }
    auto* label = qobject_cast<QLabel*>(control);
    QVERIFY(label);
    if (!caption.isEmpty())
        label->setText(caption);
    // contentsRect() leaves out any frame around the label, which would otherwise be counted as
    // room for text. Labels without a fixed size have sized themselves to the caption, the result
    // labels have to fit theirs into 150 pixels.
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width(),
        qPrintable(label->text()));
}

void WindowTest::tabOrder()
{
    // The list begins with the control that has the focus at the start. Five tabs then give six
    // names, and the last one, cmdJump again, shows that the order closes into a circle.
    QStringList visited {f->focusName()};
    for (int i = 0; i < 5; ++i) {
        // The focus widget is asked for anew in each round, because the key has to go to the
        // control that the previous Tab reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << f->focusName();
    }
    QCOMPARE(visited,
        (QStringList {
            u"cmdJump"_s, u"cmdGoin"_s, u"txtTV"_s, u"txtAX"_s, u"txtAD"_s, u"cmdJump"_s}));
    // Either flag makes QPushButton treat Enter as a click, so both have to be off on both
    // buttons.
    for (const char* name : {"cmdJump", "cmdGoin"}) {
        QVERIFY(!f->button(name)->isDefault());
        QVERIFY(!f->button(name)->autoDefault());
    }
}

void WindowTest::altKeysInFields_data()
{
    QTest::addColumn<bool>("calculatedFirst"); // the captions have lost their access keys
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text"); // what the key would type
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<QString>("field"); // the field's text after the key, "120" selected first
    QTest::addColumn<QString>("lblGoin");
    // The first calculation replaces the caption "&Shutup and Jump!", and with it goes the access
    // key S. Alt+S then belongs to no control and arrives at the field, which must keep its "120".
    QTest::newRow("Alt+S after a calculation")
        << true << int(Qt::Key_S) << u"s"_s << Qt::KeyboardModifiers(Qt::AltModifier) << u"120"_s
        << QString();
    QTest::newRow("Alt+Shift+S after a calculation")
        << true << int(Qt::Key_S) << u"S"_s << (Qt::AltModifier | Qt::ShiftModifier) << u"120"_s
        << QString();
    QTest::newRow("Alt+7") << false << int(Qt::Key_7) << u"7"_s
                           << Qt::KeyboardModifiers(Qt::AltModifier) << u"120"_s << QString();
    // Here Alt is held as well, but together with Ctrl it stands for AltGr and the character must
    // get through. A rule that drops every key with Alt held would break this row.
    QTest::newRow("AltGr+Q, which Windows reports as Ctrl+Alt, types @")
        << true << int(Qt::Key_At) << u"@"_s << (Qt::ControlModifier | Qt::AltModifier) << u"@"_s
        << QString();
    QTest::newRow("a plain key types")
        << true << int(Qt::Key_5) << u"5"_s << Qt::KeyboardModifiers() << u"5"_s << QString();
    // No calculation comes first, so the caption is still "&Go In" and G is an access key. The
    // field keeps "120" and the result appears in lblGoin.
    QTest::newRow("Alt+G still runs Go In from a field")
        << false << int(Qt::Key_G) << u"g"_s << Qt::KeyboardModifiers(Qt::AltModifier) << u"120"_s
        << u"14 seconds"_s;
}

// A Windows edit control types nothing for an Alt+key that no access key takes.
void WindowTest::altKeysInFields()
{
    QFETCH(bool, calculatedFirst);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(QString, field);
    QFETCH(QString, lblGoin);
    if (calculatedFirst) {
        f->click("cmdJump");
        QCOMPARE(f->text("cmdJump"), QString::fromUtf8(nimbrel::fallTimeCommand.caption));
    }
    QLineEdit* txtTV = f->field("txtTV");
    txtTV->setFocus();
    // With the whole text selected, a character that gets through replaces it: "5" leaves "5", not
    // "1205". One comparison thus tells a typed key from an ignored one.
    txtTV->selectAll();
    // sendKeyEvent() takes the key, its text and the modifiers separately. The AltGr row depends
    // on that, since it delivers "@" while Ctrl and Alt are both held.
    QTest::sendKeyEvent(QTest::Click, txtTV, Qt::Key(key), text, held);
    QCOMPARE(txtTV->text(), field);
    QTRY_COMPARE(f->text("lblGoin"), lblGoin); // an access key clicks its button a moment later
    QVERIFY(f->rt.boxes().empty());
}

void WindowTest::menus()
{
    const QList<QAction*> bar = f->window->menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar[0]->text(), u"&File"_s);
    QCOMPARE(bar[1]->text(), u"&No Fear"_s);

    // Each caption, marked where an item has a shortcut, a check mark or is switched off.
    auto items = [](const QMenu* menu) {
        QStringList captions;
        for (const QAction* action : menu->actions()) {
            QString caption = action->isSeparator() ? u"-"_s : action->text();
            if (!action->shortcut().isEmpty() || action->isCheckable() || !action->isEnabled()
                || !action->isVisible())
                caption += u" (not plain)"_s;
            captions << caption;
        }
        return captions;
    };
    QCOMPARE(items(f->find<QMenu>("mnuFile")),
        (QStringList {u"&About"_s, u"&Help"_s, u"-"_s, u"E&xit"_s}));
    QCOMPARE(
        items(f->find<QMenu>("mnuNoFear")), (QStringList {u"&Bounce"_s, u"&Cum Time Record"_s}));
    QVERIFY(f->action("mnuSep")->isSeparator());
}

void WindowTest::menuAccessLetters_data()
{
    QTest::addColumn<int>("menuKey");
    QTest::addColumn<int>("itemKey");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("title"); // of the first box
    QTest::newRow("Alt+F, A: About") << int(Qt::Key_F) << int(Qt::Key_A) << Outcome::Box
                                     << u"Nimbrel Ver 3.0 - by the Nimbrel developers"_s;
    QTest::newRow("Alt+F, H: Help")
        << int(Qt::Key_F) << int(Qt::Key_H) << Outcome::Box << u"Nimbrel"_s;
    QTest::newRow("Alt+F, X: Exit")
        << int(Qt::Key_F) << int(Qt::Key_X) << Outcome::ProgramEnd << QString();
    QTest::newRow("Alt+N, B: Bounce")
        << int(Qt::Key_N) << int(Qt::Key_B) << Outcome::ClearedWindow << QString();
    QTest::newRow("Alt+N, C: Cum Time Record")
        << int(Qt::Key_N) << int(Qt::Key_C) << Outcome::Box << u"Cumulative Nimbrel Record"_s;
}

void WindowTest::menuAccessLetters()
{
    QFETCH(int, menuKey);
    QFETCH(int, itemKey);
    QFETCH(Outcome, outcome);
    QFETCH(QString, title);

    // The answer is set before any key is sent, because the question may come up while the key is
    // still being handled.
    f->rt.answerNo(); // for the record's question
    QTest::keyClick(f->window.get(), Qt::Key(menuKey), Qt::AltModifier);
    // Any key other than F selects mnuNoFear. A third menu would need its own case here as well as
    // its rows in the data.
    const char* menuName = menuKey == Qt::Key_F ? "mnuFile" : "mnuNoFear";
    // The item's letter goes to the menu itself and without Alt, so the menu has to be open first.
    // Sent too early, the key would not choose an item.
    QTRY_VERIFY(f->find<QMenu>(menuName)->isVisible());
    QTest::keyClick(f->find<QMenu>(menuName), Qt::Key(itemKey));

    switch (outcome) {
    case Outcome::ProgramEnd:
        // exitCode() is an empty optional while the program runs, and an empty optional is not
        // equal to 0. The wait therefore ends only when the program has really ended with 0.
        QTRY_COMPARE(f->exitCode(), 0);
        QVERIFY(f->rt.boxes().empty());
        break;
    case Outcome::ClearedWindow:
        QTRY_COMPARE(f->text("txtTV"), QString());
        QVERIFY(f->rt.boxes().empty());
        break;
    case Outcome::Box:
        QTRY_VERIFY(!f->rt.boxes().empty());
        QCOMPARE(QString::fromStdString(f->rt.boxes().front().title), title);
        break;
    }
}

void WindowTest::aboutAndHelp()
{
    // Both actions run straight after each other, and the recorded boxes are compared as one list.
    // This checks their order too, and that neither action shows a second box.
    f->action("mnuAbout")->trigger();
    f->action("mnuHelp")->trigger();
    QCOMPARE(f->boxes(),
        (QStringList {
            messageBox(MsgStyle::Information,
                u"Nimbrel Time Calculator and\r\nCumulative Nimbrel Time Record.\r\n\r\n"
                "Built in C++ with Qt 6 Widgets.\r\nWritten by the Nimbrel developers.\r\n\r\n"
                "Contact: "_s
                    + QString::fromUtf8(nimbrel::homePage)
                    + u"\r\n\r\nBlue Skies - White Clouds - Ground Rush!"_s,
                u"Nimbrel Ver 3.0 - by the Nimbrel developers"_s),
            messageBox(MsgStyle::Exclamation,
                u"There IS no Help you dimwit!\r\nThis Program is a no-brainer!\r\n\r\n"
                "(Read  Nimbrel.doc  file if confused)"_s),
        }));
    // No exit code means that the program is still running after both boxes.
    QCOMPARE(f->exitCode(), std::nullopt);
}

void WindowTest::leavingEndsAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit") << u"exit"_s;
    QTest::newRow("close box") << u"close"_s;
}

void WindowTest::leavingEndsAtOnce()
{
    QFETCH(QString, how);
    f->click("cmdJump"); // something the program could have saved, and does not
    if (how == u"exit"_s)
        f->action("mnuExit")->trigger();
    else
        QVERIFY(f->window->close());
    // There is no waiting here, unlike in menuAccessLetters(): the program must have ended by the
    // time trigger() or close() returns.
    QCOMPARE(f->exitCode(), 0);
    QVERIFY(f->rt.boxes().empty());
    QVERIFY(f->rt.problems().empty());
    // The calculation above gave the program a result, yet leaving must neither ask about it nor
    // write a file to the scratch folder.
    QVERIFY(QDir(m_dir->path()).isEmpty());

    // Nothing runs once the program has ended.
    f->action("mnuAbout")->trigger();
    QVERIFY(f->rt.boxes().empty());
}

void WindowTest::sizeIsFixedToTheGoldenRatio()
{
    // 5000 twips are 333.3 pixels; the toolkit takes 333, and 333 times the golden ratio
    // is 538.8.
    QCOMPARE(f->window->outerHeightTwips(), 4995.0f);
    // The width of 538.8 pixels is rounded to 539, and at 15 twips a pixel that gives 539 x 15 =
    // 8085. The height is 333 x 15 = 4995. Both are whole numbers that a float holds exactly.
    QCOMPARE(f->window->outerWidthTwips(), 8085.0f);

    f->window->resize(800, 600);
    // The short wait runs the event loop, so that a correction of the size made in answer to the
    // resize has taken effect before it is measured.
    QTest::qWait(20);
    QCOMPARE(f->window->outerHeightTwips(), 4995.0f);
    QCOMPARE(f->window->outerWidthTwips(), 8085.0f);
    QVERIFY(f->rt.boxes().empty());
}

void WindowTest::centredOnTheUsableArea()
{
    const QRect usable = f->window->screen()->availableGeometry();
    const QRect outer = f->window->frameGeometry();
    // One pixel of leeway is needed because sizes of odd and even width share no exact centre. On
    // a screen 1920 wide, a window of 539 would belong at 690.5; at 691 its centre is 960 and the
    // screen's is 959.
    QVERIFY2(qAbs(outer.center().x() - usable.center().x()) <= 1
            && qAbs(outer.center().y() - usable.center().y()) <= 1,
        qPrintable(u"outer %1,%2 on %3 x %4"_s.arg(outer.x())
                       .arg(outer.y())
                       .arg(usable.width())
                       .arg(usable.height())));
}

void WindowTest::minimisingChangesNothing()
{
    const QSize before = f->window->frameGeometry().size();
    f->window->showMinimized();
    QTest::qWait(20);
    f->window->showNormal();
    QTest::qWait(20);
    QCOMPARE(f->window->frameGeometry().size(), before);
    QVERIFY(f->rt.boxes().empty());
    QCOMPARE(f->exitCode(), std::nullopt);
}

// The window keeps one size: its title bar offers minimising and closing, no maximising.
// (What each window manager makes of it is the e2e framed scenarios'.)
void WindowTest::offersNoMaximising()
{
    const Qt::WindowFlags flags = f->window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);
}

// A blue upward triangle on black: apex two pixels wide on row 3, two pixels wider every
// one and a half rows, full width on rows 25 and 26, black below.
void WindowTest::icon()
{
    const QImage image = f->window->windowIcon().pixmap(32, 32).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    // The index counts rows from 0, the description above from 1, so its row 3 is widths[2]. From
    // there each group of three rows adds four pixels: 2, 4, 4, then 6, 8, 8.
    const int widths[32] = {0, 0, 2, 4, 4, 6, 8, 8, 10, 12, 12, 14, 16, 16, 18, 20, 20, 22, 24, 24,
        26, 28, 28, 30, 32, 32, 0, 0, 0, 0, 0, 0};
    for (int y = 0; y < 32; ++y) {
        // The row is centred: a width of 2 gives left = 15 and blue at x = 15 and 16, a width of
        // 32 gives left = 0. A width of 0 gives left = 16 and an empty range, so the whole row is
        // expected to be black.
        const int left = (32 - widths[y]) / 2;
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= left && x < left + widths[y];
            const QColor expected = inside ? QColor(0, 0, 255) : QColor(0, 0, 0);
            // The comparison includes alpha, so a transparent background would not pass as black.
            QVERIFY2(
                image.pixelColor(x, y) == expected, qPrintable(u"pixel %1,%2"_s.arg(x).arg(y)));
        }
    }
}

void WindowTest::iconAtEverySize_data()
{
    QTest::addColumn<int>("side");
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d px", side) << side;
}

// Task bars, title bars and switchers at any scale get a rendering of their own size, the
// very pixels the desktop is given in the packaged icons: larger ones show the design's
// pixels as blocks, smaller ones keep its two colours.
void WindowTest::iconAtEverySize()
{
    QFETCH(int, side);
    const QImage drawn = f->window->windowIcon().pixmap(side, side).toImage();
    const QImage packaged(u":/packaged/nimbrel-%1.png"_s.arg(side));
    // A resource that cannot be loaded yields a null image. Checked here, it is reported as such
    // and not as a wrong pixel at 0,0.
    QVERIFY(!packaged.isNull());
    QCOMPARE(drawn.size(), QSize(side, side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Going pixel by pixel names the first place that differs, and compares colours
            // regardless of how the two images store them.
            QVERIFY2(drawn.pixelColor(x, y) == packaged.pixelColor(x, y),
                qPrintable(u"pixel %1,%2"_s.arg(x).arg(y)));
        }
    }
}

// What the window system is handed: the sizes that task bars, title bars and switchers
// draw, each at the screen's scale (Qt multiplies them), so that none is blurred by scaling.
void WindowTest::iconSizesOffered()
{
    const QIcon icon = f->window->windowIcon();
    // This list does not limit what the icon can draw: iconAtEverySize() also gets exact pixmaps
    // at sizes that are missing here, such as 22 and 256.
    QCOMPARE(icon.availableSizes(),
        (QList<QSize> {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)}));
    QImage doubled = icon.pixmap(QSize(32, 32), 2.0).toImage();
    QCOMPARE(doubled.size(), QSize(64, 64));
    // The image carries its ratio of 2 with it, and QCOMPARE treats images of different ratios as
    // unequal. Set back to 1, it can be compared with the plain 64 pixel rendering.
    doubled.setDevicePixelRatio(1.0);
    QCOMPARE(doubled, icon.pixmap(64, 64).toImage());
}

void WindowTest::accessibleNames()
{
    // A line edit has no caption of its own to be spoken, and its text is only the number, so the
    // name has to be set explicitly.
    QCOMPARE(f->field("txtTV")->accessibleName(), u"Terminal Velocity"_s);
    QCOMPARE(f->field("txtAX")->accessibleName(), u"Exit Altitude"_s);
    QCOMPARE(f->field("txtAD")->accessibleName(), u"Deploy Altitude"_s);
    // Labels and buttons are spoken by their caption, so a result is heard as it changes.
    for (const char* name : {"lblAns", "lblGoin", "cmdJump", "cmdGoin"})
        QCOMPARE(f->find(name)->accessibleName(), QString());
    QCOMPARE(f->label("lblAns")->accessibleDescription(), u"fall time"_s);
    QCOMPARE(f->label("lblGoin")->accessibleDescription(), u"time to impact"_s);
}

void WindowTest::resultsAreAnnounced_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("about");
    // No field is edited in these rows, so 68 and 14 seconds follow from the starting values 120,
    // 13500 and 2500. Changing those in the window changes the results expected here.
    QTest::newRow("Shutup and Jump!")
        << u"cmdJump"_s << u"lblAns"_s << u"68 seconds"_s << u"fall time"_s;
    QTest::newRow("Go In") << u"cmdGoin"_s << u"lblGoin"_s << u"14 seconds"_s
                           << u"time to impact"_s;
}

// A result appears beside the focused button, and a screen reader reads out no label's
// change of text: the result label is a notification, which it speaks as it is shown with a
// new result, and its description says what the number is. (Whether the reader hears it is
// the e2e screen_reader scenario's: offscreen, no accessibility event is ever sent.)
void WindowTest::resultsAreAnnounced()
{
    QFETCH(QString, button);
    QFETCH(QString, result);
    QFETCH(QString, text);
    QFETCH(QString, about);
    QPushButton* pressed = f->button(button.toLatin1().constData());
    // The button is pressed as a keyboard user would do it, with the focus on it and the Space
    // bar. That makes the focus check at the end meaningful.
    pressed->setFocus();
    QTest::keyClick(pressed, Qt::Key_Space);
    QTRY_COMPARE(f->text(result.toLatin1().constData()), text);

    // Qt owns the returned interface and keeps it in its cache, so it must not be deleted here.
    // The pointer is null for an object without accessibility support.
    QAccessibleInterface* label
        = QAccessible::queryAccessibleInterface(f->label(result.toLatin1().constData()));
    QVERIFY(label);
    QCOMPARE(label->role(), QAccessible::Notification);
    QCOMPARE(label->text(QAccessible::Name), text);
    QCOMPARE(label->text(QAccessible::Description), about);
    // The announcement must not depend on moving the focus to the result, which would take a
    // keyboard user away from the button.
    QCOMPARE(f->focusName(), button);
}

// Since the class with Q_OBJECT is defined in a .cpp file, its moc output has to be included
// below, after the class definition. Without it the meta-object is undefined and the test does not
// link.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
