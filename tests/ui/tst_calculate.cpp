// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/windowfixture.h"

#include <QMap>

using namespace Qt::Literals::StringLiterals;
using nimbrel::MsgStyle;

namespace {

// The messages as a user reads them, by name.
const QMap<QString, QString>& messages()
{
    // Built once, on the first call, and kept for the whole run, which is what lets the function
    // return a reference.
    static const QMap<QString, QString> all {
        {u"X1"_s,
            messageBox(MsgStyle::Exclamation,
                u"Uhh...like, you tryin' to exit from\r\nunderground and fall UP !?\r\nCool!  Go for it!"_s)},
        {u"X2"_s,
            messageBox(MsgStyle::Exclamation, u"You can't jump dumbass...you're on the GROUND!"_s)},
        {u"X3"_s,
            messageBox(MsgStyle::OkOnly,
                u"Gotta love those High Altitude jumps!\r\n\r\nEver do a HALO?"_s)},
        {u"X4"_s,
            messageBox(MsgStyle::OkOnly,
                u"You're in Outer Freakin' Space!\r\n\r\nNo SkyDiving here! (yet)"_s)},
        {u"X5"_s, messageBox(MsgStyle::Information, u"Ya can't fall UP dummy!"_s)},
        {u"X6"_s,
            messageBox(MsgStyle::Information,
                u"You're doing a CRW jump!\r\n(You don't get no Nimbrel time for that!)"_s)},
        {u"D2"_s,
            messageBox(MsgStyle::Exclamation,
                u"SPLAT!  --- you just went in...\r\n\r\n(Shit Happens.......)"_s)},
        {u"D3"_s, messageBox(MsgStyle::Exclamation, u"Low Pull - Ground Rush!"_s)},
        {u"V1"_s,
            messageBox(MsgStyle::OkOnly,
                u"Who do you think you are -\r\nFreakin' Superman ?!\r\nYou don't fall UP you dope!"_s)},
        {u"V2"_s, messageBox(MsgStyle::Exclamation, u"Get Real! - Noone falls THAT fast!"_s)},
        {u"refusal"_s,
            messageBox(MsgStyle::Exclamation, u"All values must be entred to continue!"_s)},
        {u"crash"_s,
            messageBox(MsgStyle::Exclamation,
                u"Yeah right! ZERO terminal velocity?\r\nGuess you're what's known as a\r\nREAL "
                u"Floater!..........\r\n\r\n"
                "And you also just crashed the program lame-brain!\r\n(It's a math thing - "
                "division by zero ...)\r\n\r\n"
                "Have a nice day!"_s)},
    };
    return all;
}

// "D1:6" is the below-ground message with its count.
QString expectedBox(const QString& name)
{
    // Keeps what follows the colon, sign included: "D1:110" puts 110 into the text and "D1:-6"
    // puts -6.
    if (name.startsWith(u"D1:"_s))
        return messageBox(MsgStyle::Exclamation,
            u"Too late to pull now SkyGod...\r\n...you went in "_s + name.mid(3)
                + u" seconds ago!\r\nHaHaHa..."_s);
    // A name that is not in the table gives a text no real box shows, so a misspelt row fails the
    // comparison and prints the name.
    return messages().value(name, u"<unknown message "_s + name + u'>');
}

// How the window looks once the boxes are gone. Calculated keeps the typed values and puts the
// focus on the clicked button; Restored has the starting values and " Bogus " in both labels;
// Cleared has empty fields and labels. The last two put both captions back and the focus on txtTV.
enum Face
{
    Calculated,
    Restored,
    Cleared
};

} // namespace

// Lets a Face travel through the test table as a column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Face)

class CalculateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void command_data();
    void command();
    void refusedAgainAfterARefusal();
    void secondClickOverwritesTheLabel();
    void bounceClearsTheWindowOnly();
    void spaceAndAccessLettersRunTheCommands();
    void longFieldsAreKeptWhole();

private:
    // A new window for each test and each table row, made by init() and destroyed by cleanup().
    std::unique_ptr<WindowFixture> f;
};

// Qt Test calls this before every test function and every row of a table, so each starts from the
// fields 120, 13500 and 2500 and an empty box list.
void CalculateTest::init()
{
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->start());
}

void CalculateTest::cleanup()
{
    f.reset();
}

// Each row is one click on one button with three typed values. The columns must be added in the
// order in which row() streams its values, and with the same types, and command() fetches them by
// these names.
void CalculateTest::command_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("TV");
    QTest::addColumn<QString>("AX");
    QTest::addColumn<QString>("AD");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("result"); // the label's text right after the calculation
    QTest::addColumn<Face>("face"); // what the window shows at the end
    QTest::addColumn<bool>("ends");

    // Takes plain literals to keep the table narrow, and turns the message names into the list
    // that command() looks up with expectedBox().
    auto row
        = [](const char* name, const char* button, const char* TV, const char* AX, const char* AD,
              std::initializer_list<const char*> names, const char* result, Face face, bool ends) {
              QStringList shown;
              for (const char* message : names)
                  shown << QString::fromLatin1(message);
              QTest::newRow(name) << QString::fromLatin1(button) << QString::fromLatin1(TV)
                                  << QString::fromLatin1(AX) << QString::fromLatin1(AD) << shown
                                  << QString::fromLatin1(result) << face << ends;
          };
    // clang-format off
    row("defaults, fall time",        "cmdJump", "120", "13500", "2500", {}, "68 seconds", Calculated, false);
    // The same values with the other button: command() then reads lblGoin, expects "14 seconds"
    // there and requires lblAns to be empty.
    row("defaults, time to impact",   "cmdGoin", "120", "13500", "2500", {}, "14 seconds", Calculated, false);
    // The negative time is seen only behind the X1 box; by the end the window has its starting
    // values again.
    row("underground exit",           "cmdJump", "120", "-100", "2500", {"X1"}, "-10 seconds", Restored, false);
    row("exit on the ground",         "cmdJump", "120", "0", "2500", {"X2"}, "-9 seconds", Restored, false);
    // A single space is not an empty field: it reads as 0 and gives the same outcome as the row
    // above, whereas "" is refused further down.
    row("blank exit altitude is 0",   "cmdJump", "120", " ", "2500", {"X2"}, "-9 seconds", Restored, false);
    // This row and the next three mark the edges of the band: 15999.5 brings no message, 16000 and
    // 100000 both bring X3, and 100000.5 brings X4 and restores the fields.
    row("high altitude from 16000",   "cmdJump", "120", "16000", "2500", {"X3"}, "82 seconds", Calculated, false);
    row("high altitude to 100000",    "cmdJump", "120", "100000", "2500", {"X3"}, "558 seconds", Calculated, false);
    row("space past 100000",          "cmdJump", "120", "100000.5", "2500", {"X4"}, "558 seconds", Restored, false);
    row("just below high altitude",   "cmdJump", "120", "15999.5", "2500", {}, "82 seconds", Calculated, false);
    // An exit at 15999 stays just below the X3 band, so the pull altitude alone decides the
    // message: equal to the exit it is X6, one foot higher it is X5.
    row("CRW",                        "cmdJump", "120", "15999", "15999", {"X6"}, "5 seconds", Restored, false);
    row("falling up",                 "cmdJump", "120", "15999", "16000", {"X5"}, "5 seconds", Restored, false);
    // From the X3 band a pull above the exit brings no X5, and the negative time stays in the
    // window.
    row("high exit, higher pull",     "cmdJump", "120", "20000", "25000", {"X3"}, "-23 seconds", Calculated, false);
    // The limit of 2000 is inclusive: half a foot more drops the message, while the time stays at
    // 70 seconds.
    row("low pull at 2000",           "cmdJump", "120", "13500", "2000", {"D3"}, "70 seconds", Calculated, false);
    row("no low pull at 2000.5",      "cmdJump", "120", "13500", "2000.5", {}, "70 seconds", Calculated, false);
    // 500 still passes without a message, and 500.5 brings V2.
    row("top speed 500",              "cmdJump", "500", "13500", "2500", {}, "37 seconds", Calculated, false);
    row("past top speed",             "cmdJump", "500.5", "13500", "2500", {"V2"}, "37 seconds", Restored, false);
    row("superman",                   "cmdJump", "-120", "13500", "2500", {"V1"}, "-68 seconds", Restored, false);
    // Fixes the order of the messages when several apply: first the pull above the exit (1500 over
    // 1000), then the low pull (1500 is under 2000), then the speed (600 is over 500).
    row("three messages",             "cmdJump", "600", "1000", "1500", {"X5", "D3", "V2"}, "25 seconds", Restored, false);
    row("reset twice",                "cmdJump", "600", "200000", "2500", {"X4", "V2"}, "250 seconds", Restored, false);
    // Equal altitudes on the ground bring neither the CRW message nor the low pull one, and D2
    // ends the program.
    row("ground exit, then splat",    "cmdJump", "120", "0", "0", {"X2", "D2"}, "5 seconds", Restored, true);
    row("underground, then went in",  "cmdJump", "120", "-100", "-50", {"X1", "D1:0"}, "5 seconds", Restored, true);
    // The program ends here, yet the typed values and the result stay in the window. The label and
    // the count are separate expectations: the fall time is 87 seconds, the count 6.
    row("went in 6 seconds ago",      "cmdJump", "120", "13500", "-1000", {"D1:6"}, "87 seconds", Calculated, true);
    row("went in, half to even",      "cmdGoin", "120", "13500", "-13500", {"D1:76"}, "-76 seconds", Calculated, true);
    // The count in the message and the number in the label need not agree: 110 against 111 here,
    // while the row above has 76 for both.
    row("went in, 15 digits first",   "cmdGoin", "120", "13500", "-19500", {"D1:110"}, "-111 seconds", Calculated, true);
    row("went in under a second",     "cmdGoin", "120", "13500", "-30", {"D1:0"}, "0 seconds", Calculated, true);
    // A negative velocity turns both signs round: the count is -6 and the label 6. This button
    // brings no V1 for it, unlike cmdJump in the "superman" row.
    row("went in, negative velocity", "cmdGoin", "-120", "13500", "-1000", {"D1:-6"}, "6 seconds", Calculated, true);
    // The label is already written when the crash message comes. It holds the lowest 16-bit
    // integer, whose positive counterpart, 32768, does not fit 16 bits.
    row("went in too long ago",       "cmdGoin", "120", "13500", "-5782500", {"crash"}, "-32768 seconds", Calculated, true);
    row("five million feet",          "cmdJump", "120", "5000000", "2500", {"X4"}, "28324 seconds", Restored, false);
    // Scaled up from the 28324 seconds of the row above, six million feet would take about 34,000,
    // past the 16-bit top of 32767. No result is written, so the label stays empty and the caption
    // as it was.
    row("six million feet",           "cmdJump", "120", "6000000", "2500", {"crash"}, "", Calculated, true);
    row("zero velocity",              "cmdJump", "0", "13500", "2500", {"crash"}, "", Calculated, true);
    row("zero velocity, impact",      "cmdGoin", "0", "13500", "2500", {"crash"}, "", Calculated, true);
    // A space and letters both read as a velocity of 0 and end like the two rows above; an empty
    // field is refused instead, and the program runs on.
    row("blank velocity",             "cmdJump", " ", "13500", "2500", {"crash"}, "", Calculated, true);
    row("letters as velocity",        "cmdGoin", "abc", "13500", "2500", {"crash"}, "", Calculated, true);
    row("no velocity",                "cmdJump", "", "13500", "2500", {"refusal"}, "", Cleared, false);
    row("no exit altitude",           "cmdJump", "120", "", "2500", {"refusal"}, "", Cleared, false);
    row("no deployment altitude",     "cmdJump", "120", "13500", "", {"refusal"}, "", Cleared, false);
    // Both buttons want all three fields, so a missing exit altitude is refused for the time to
    // impact too.
    row("no exit altitude, impact",   "cmdGoin", "120", "", "2500", {"refusal"}, "", Cleared, false);
    // clang-format on
}

void CalculateTest::command()
{
    QFETCH(QString, button);
    QFETCH(QString, TV);
    QFETCH(QString, AX);
    QFETCH(QString, AD);
    // This local hides the function messages() here, so the names are looked up through
    // expectedBox().
    QFETCH(QStringList, messages);
    QFETCH(QString, result);
    QFETCH(Face, face);
    QFETCH(bool, ends);

    const bool jump = button == u"cmdJump"_s;
    const char* resultLabel = jump ? "lblAns" : "lblGoin";
    f->field("txtTV")->setText(TV);
    f->field("txtAX")->setText(AX);
    f->field("txtAD")->setText(AD);

    // Every message comes up while the result and the new caption are on show.
    QStringList behind;
    // Notes label and caption as "68 seconds|Total Nimbrel Time  " would read, because a restored
    // window no longer shows them after the click.
    f->rt.whileShown = [&](const nimbrel::ScriptedRuntime::Box&) {
        behind << f->text(resultLabel) + u'|' + f->text(jump ? "cmdJump" : "cmdGoin");
    };
    f->click(button.toLatin1().constData());

    QStringList expected;
    for (const QString& name : messages)
        expected << expectedBox(name);
    QCOMPARE(f->boxes(), expected);
    QVERIFY(f->rt.problems().empty());
    // Even the rows with the crash message end with exit code 0; the others must not have ended at
    // all.
    QCOMPARE(f->exitCode(), ends ? std::optional(0) : std::nullopt);

    const QString calculatedCaption = jump ? u"Total Nimbrel Time  "_s : u"You Hit the Deck in  "_s;
    // Compares the first box only. Rows without a box have nothing noted, and rows without a
    // result never got as far as a new caption.
    if (!result.isEmpty() && !behind.isEmpty())
        QCOMPARE(behind.first(), result + u'|' + calculatedCaption);

    const QString otherLabel = jump ? u"lblGoin"_s : u"lblAns"_s;
    switch (face) {
    case Calculated:
        QCOMPARE(f->text("txtTV"), TV);
        QCOMPARE(f->text("txtAX"), AX);
        QCOMPARE(f->text("txtAD"), AD);
        QCOMPARE(f->text(resultLabel), result);
        QCOMPARE(f->text(otherLabel.toLatin1().constData()), QString());
        // An empty result means the calculation stopped before writing anything, so the button
        // must still have its starting caption.
        QCOMPARE(f->text(button.toLatin1().constData()),
            result.isEmpty() ? (jump ? u"&Shutup and Jump!"_s : u"&Go In"_s) : calculatedCaption);
        QCOMPARE(f->focusName(), button);
        break;
    case Restored:
    case Cleared: {
        // Both labels and both captions are checked whichever button was clicked, as the whole
        // window goes back and not just the clicked half.
        const bool restored = face == Restored;
        QCOMPARE(f->text("txtTV"), restored ? u"120"_s : QString());
        QCOMPARE(f->text("txtAX"), restored ? u"13500"_s : QString());
        QCOMPARE(f->text("txtAD"), restored ? u"2500"_s : QString());
        QCOMPARE(f->text("lblAns"), restored ? u" Bogus "_s : QString());
        QCOMPARE(f->text("lblGoin"), restored ? u" Bogus "_s : QString());
        QCOMPARE(f->text("cmdJump"), u"&Shutup and Jump!"_s);
        QCOMPARE(f->text("cmdGoin"), u"&Go In"_s);
        QCOMPARE(f->focusName(), u"txtTV"_s);
        break;
    }
    }
}

// The first refusal empties the other two fields as well. The second click therefore meets an
// empty velocity, which must be refused again and not read as 0, as that would end the program.
void CalculateTest::refusedAgainAfterARefusal()
{
    f->field("txtAD")->clear();
    f->click("cmdJump");
    f->click("cmdGoin");
    const QString refusal = expectedBox(u"refusal"_s);
    QCOMPARE(f->boxes(), (QStringList {refusal, refusal}));
    QCOMPARE(f->exitCode(), std::nullopt);
}

void CalculateTest::secondClickOverwritesTheLabel()
{
    f->click("cmdJump");
    QCOMPARE(f->text("lblAns"), u"68 seconds"_s);
    // Only the velocity changes, so the new time of 49 seconds shows that the second click reads
    // the fields afresh.
    f->field("txtTV")->setText(u"180"_s);
    f->click("cmdJump");
    QCOMPARE(f->text("lblAns"), u"49 seconds"_s);
    QCOMPARE(f->text("cmdJump"), u"Total Nimbrel Time  "_s);
    QVERIFY(f->rt.boxes().empty());
}

void CalculateTest::bounceClearsTheWindowOnly()
{
    f->click("cmdJump");
    f->click("cmdGoin");
    // A copy, so that the figures from before the bounce are kept for the comparison whatever the
    // window does next.
    const nimbrel::JumpState before = f->window->jumpState();
    f->action("mnuBounce")->trigger();

    for (const char* name : {"txtTV", "txtAX", "txtAD", "lblAns", "lblGoin"})
        QCOMPARE(f->text(name), QString());
    QCOMPARE(f->text("cmdJump"), u"&Shutup and Jump!"_s);
    QCOMPARE(f->text("cmdGoin"), u"&Go In"_s);
    QCOMPARE(f->focusName(), u"txtTV"_s);
    // The labels are emptied, not hidden.
    QVERIFY(f->label("lblAns")->isVisible());
    QVERIFY(f->label("lblGoin")->isVisible());

    const nimbrel::JumpState& after = f->window->jumpState();
    // The bounce clears what is shown, while the values and both times of the last calculation
    // stay in the state.
    QCOMPARE(after.TV, before.TV);
    QCOMPARE(after.AX, before.AX);
    QCOMPARE(after.AD, before.AD);
    QCOMPARE(after.TFT, before.TFT);
    QCOMPARE(after.TGI, before.TGI);
    QVERIFY(f->rt.boxes().empty());
}

void CalculateTest::spaceAndAccessLettersRunTheCommands()
{
    // Space presses whichever button has the focus, so the test first makes sure that it is
    // cmdJump.
    QCOMPARE(f->focusName(), u"cmdJump"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_COMPARE(f->text("lblAns"), u"68 seconds"_s);

    QTest::keyClick(f->window.get(), Qt::Key_G, Qt::AltModifier);
    QTRY_COMPARE(f->text("lblGoin"), u"14 seconds"_s);

    // The calculated caption has no access letter; a restored one has it again.
    f->action("mnuBounce")->trigger();
    // The bounce emptied the fields, and a command on empty fields would be refused.
    f->field("txtTV")->setText(u"120"_s);
    f->field("txtAX")->setText(u"13500"_s);
    f->field("txtAD")->setText(u"2500"_s);
    QTest::keyClick(f->window.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(f->text("lblAns"), u"68 seconds"_s);
}

// A field takes any length: a paste of 100,000 characters is read whole, not cut short.
void CalculateTest::longFieldsAreKeptWhole()
{
    // Puts the number last, behind 99,997 spaces for "120". A field cut short would hold nothing
    // but spaces, which read as 0, and the jump would end in the crash message instead of 82
    // seconds.
    const auto padded = [](const char* number) {
        const QString text = QString::fromLatin1(number);
        return QString(100000 - text.size(), u' ') + text;
    };
    const QString TV = padded("120"), AX = padded("16000"), AD = padded("2500");
    f->field("txtTV")->setText(TV);
    f->field("txtAX")->setText(AX);
    f->field("txtAD")->setText(AD);
    f->click("cmdJump");
    QCOMPARE(f->boxes(), QStringList {expectedBox(u"X3"_s)});
    QCOMPARE(f->text("lblAns"), u"82 seconds"_s);
    QCOMPARE(f->text("txtTV"), TV);
    QCOMPARE(f->text("txtAX"), AX);
    QCOMPARE(f->text("txtAD"), AD);
}

QTEST_MAIN(CalculateTest)
#include "tst_calculate.moc"
