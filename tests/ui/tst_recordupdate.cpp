// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "tests/support/scratchfolder.h"
#include "tests/ui/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;
using nimbrel::MsgStyle;

namespace {

// Plays the update of the cumulative record through the menu action mnuCT with scripted answers,
// then checks the boxes, the exit code and the bytes of NB_DATA together. Each test has its own
// current folder, where the record is looked for. Answers must be queued before the action is
// triggered, because trigger() returns only when the update is over. update() runs a table of
// answers against a usable record; the other tests put something in its way: a bad file, another
// program, another copy or a file that cannot be replaced.
const QString question
    = messageBox(MsgStyle::YesNo, u"Do you want to add Nimbrel time to your cumulative record?"_s,
        u"Cumulative Nimbrel Record"_s);
const QString prompt = inputBox(
    u"How many seconds did you fall this jump?"_s, u"Blue Skies - White Clouds - Ground Rush!"_s);
const QString bogus = messageBox(MsgStyle::Exclamation,
    u"That's bogus data dude!\r\nStop screwin' around!\r\n\r\nGood news! - I saved your data "
    u"file!\r\n"
    "Bad news: You crashed the program!\r\nHave a nice day!"_s);
const QString gold = messageBox(MsgStyle::Exclamation, u"Time for that Gold Nimbrel Badge!"_s);
const QString ruby = messageBox(MsgStyle::Exclamation, u"Time for that Ruby Nimbrel Badge!"_s);

// Takes the last line as it is shown, so each row spells out the figures it expects, such as "1
// Hours, -5 Minutes, and -10 Seconds!".
QString total(const char* line)
{
    return messageBox(MsgStyle::Exclamation,
        u"You have now fallen for a total of\r\n"_s + QString::fromLatin1(line));
}

// One prompt for each answer, the one that ends the entry included: five times 60 and a 0 make
// six.
QStringList prompts(int count)
{
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << prompt;
    return all;
}

// Names for an empty optional, to keep the rows readable: update() then expects the record as it
// was before, or no exit code.
const std::optional<QByteArray> unchanged;
const std::optional<int> runsOn;

// What the jumper answers: Yes or No to the question, a typed text or Cancel to a prompt.
struct Answer
{
    enum Kind
    {
        Yes,
        No,
        Typed,
        Cancel,
    };
    // Implicit, so that a row reads {yes, "45", "0"}.
    Answer() = default;
    // Yes, No and Cancel carry no text. For Cancel this matches the empty string that the program
    // gets from the prompt.
    Answer(Kind answer)
        : kind(answer)
    { }
    Answer(const char* typed)
        : kind(Typed)
        , text(QString::fromLatin1(typed))
    { }
    // A default Answer is an empty typed text, which a prompt takes as the end of the entry.
    Kind kind = Typed;
    QString text;
};
constexpr Answer::Kind yes = Answer::Yes;
constexpr Answer::Kind no = Answer::No;
constexpr Answer::Kind cancel = Answer::Cancel;

// What unreadableRecord() puts at NB_DATA before the update starts.
enum class InPlace
{
    Nothing,
    Folder,
    File,
};

} // namespace

// Needed for table columns that hold these types, here a QList of answers.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(InPlace)

class RecordUpdateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void update_data();
    void update();
    void unreadableRecord_data();
    void unreadableRecord();
    void recordChangedWhileAsking();
    void anotherCopyIsUpdating();
    void recordThatCannotBeReplacedIsRefusedFirst();

private:
    // Reads the file anew on each call. None means that nothing could be opened as a file, be it
    // missing or a folder.
    std::optional<QByteArray> record() const { return m_dir->read(u"NB_DATA"_s); }
    void writeRecord(const QByteArray& bytes) const { m_dir->write(u"NB_DATA"_s, bytes); }
    QStringList entries() const { return m_dir->entries(); }
    // The record as the failure reports name it: the file, then its folder with the system's own
    // separators, both in quotes.
    QString where() const
    {
        return u"\"NB_DATA\" in \""_s + QDir::toNativeSeparators(m_dir->path()) + u'"';
    }

    std::unique_ptr<WindowFixture> f;
    std::optional<ScratchFolder> m_dir;
};

// The folder comes first, so that it is already the current one when the window starts.
void RecordUpdateTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->start());
}

// The reverse order of init(): the window goes while its folder still exists. Dropping the folder
// then makes the previous one current again before the scratch folder is deleted.
void RecordUpdateTest::cleanup()
{
    f.reset();
    m_dir.reset();
}

// Each row gives the record before, the answers in order, the boxes they must bring, and the
// record and exit code afterwards. The boxes include one prompt for each answer after the Yes.
void RecordUpdateTest::update_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<std::optional<QByteArray>>("after"); // none: left as it was
    QTest::addColumn<std::optional<int>>("exitCode"); // none while the program runs on

    auto row = [](const char* name, const char* before, std::initializer_list<Answer> answers,
                   const QStringList& boxes, const std::optional<QByteArray>& after,
                   std::optional<int> exitCode) {
        QTest::newRow(name) << QByteArray(before) << QList<Answer>(answers) << boxes << after
                            << exitCode;
    };
    // clang-format off
    row("no: the file is left alone", "1,2,3\r\n", {no}, {question}, unchanged, runsOn);
    // 30 + 45 makes 75 seconds: 15 stay and one minute is carried, which turns 59 minutes into 60
    // and so 11 hours into 12.
    row("worked example: 45 seconds into the Gold badge", "11,59,30\r\n", {yes, "45", "0"},
        QStringList {question} + prompts(2) + QStringList {total("12 Hours, 0 Minutes, and 15 Seconds!"), gold},
        QByteArray::fromHex("31322C302C31350D0A"), runsOn);
    row("worked example: five minutes", "11,55,0\r\n", {yes, "60", "60", "60", "60", "60", "0"},
        QStringList {question} + prompts(6) + QStringList {total("12 Hours, 0 Minutes, and 0 Seconds!"), gold},
        "12,0,0\r\n", runsOn);
    // One answer can carry several minutes: 300 seconds are five, and 55 + 5 makes the full hour,
    // the same end as the row above.
    row("five minutes at once", "11,55,0\r\n", {yes, "300", "0"},
        QStringList {question} + prompts(2) + QStringList {total("12 Hours, 0 Minutes, and 0 Seconds!"), gold},
        "12,0,0\r\n", runsOn);
    // Cancel at the first prompt does not call the update off: the 75 seconds read are carried to
    // 1 minute 15, shown and written.
    row("cancel: the record as read, carried", "0,0,75\r\n", {yes, cancel},
        QStringList {question} + prompts(1) + QStringList {total("0 Hours, 1 Minutes, and 15 Seconds!")},
        "0,1,15\r\n", runsOn);
    // An empty answer ends the entry, just as 0 does.
    row("negative answer adds its magnitude", "0,0,0\r\n", {yes, "-45", ""},
        QStringList {question} + prompts(2) + QStringList {total("0 Hours, 0 Minutes, and 45 Seconds!")},
        "0,0,45\r\n", runsOn);
    row("2.5 to even from 0", "0,0,0\r\n", {yes, "2.5", "0"},
        QStringList {question} + prompts(2) + QStringList {total("0 Hours, 0 Minutes, and 2 Seconds!")},
        "0,0,2\r\n", runsOn);
    // The sum is rounded, not the answer: 1 + 2.5 is 3.5, which goes to the even 4. Rounding 2.5
    // first would give 2 and a total of 3.
    row("2.5 to even from 1", "0,0,1\r\n", {yes, "2.5", "0"},
        QStringList {question} + prompts(2) + QStringList {total("0 Hours, 0 Minutes, and 4 Seconds!")},
        "0,0,4\r\n", runsOn);
    // 0.4 rounds away in the sum, but it is not 0, so another prompt follows.
    row("0.4 adds nothing but asks again", "0,0,0\r\n", {yes, "0.4", "0"},
        QStringList {question} + prompts(2) + QStringList {total("0 Hours, 0 Minutes, and 0 Seconds!")},
        "0,0,0\r\n", runsOn);
    // "45 seconds" counts as 45, and "abc" counts as 0 and ends the entry.
    row("trailing words are ignored, letters end it", "0,0,0\r\n", {yes, "45 seconds", "abc"},
        QStringList {question} + prompts(2) + QStringList {total("0 Hours, 0 Minutes, and 45 Seconds!")},
        "0,0,45\r\n", runsOn);
    // Nothing is borrowed from the hour to make the minutes and seconds positive.
    row("negative record is kept", "1,-5,-10\r\n", {yes, cancel},
        QStringList {question} + prompts(1) + QStringList {total("1 Hours, -5 Minutes, and -10 Seconds!")},
        "1,-5,-10\r\n", runsOn);
    // 32767.4 rounds to 32767, the largest number that fits. That is 9 hours (32400), 6 minutes
    // (360) and 7 seconds.
    row("largest answer, carried on the next pass", "0,0,0\r\n", {yes, "32767.4", "0"},
        QStringList {question} + prompts(2) + QStringList {total("9 Hours, 6 Minutes, and 7 Seconds!")},
        "9,6,7\r\n", runsOn);
    row("Ruby badge", "132,3,0\r\n", {yes, "0"},
        QStringList {question} + prompts(1) + QStringList {total("132 Hours, 3 Minutes, and 0 Seconds!"), ruby},
        "132,3,0\r\n", runsOn);
    // Twelve hours earn a badge only for a short while: 12,0,15 still brings the Gold one above,
    // 12,6,0 brings none.
    row("no badge past six minutes", "12,6,0\r\n", {yes, "0"},
        QStringList {question} + prompts(1) + QStringList {total("12 Hours, 6 Minutes, and 0 Seconds!")},
        "12,6,0\r\n", runsOn);
    // 8 + 32760 is 32768, one more than fits. No second prompt comes, the file stays as it was,
    // and the program ends with exit code 0.
    row("seconds past the top", "0,0,8\r\n", {yes, "32760"},
        QStringList {question} + prompts(1) + QStringList {bogus}, unchanged, 0);
    // The half goes to the even 32768 and is too large, where 32767.4 above still fitted.
    row("half past the top", "0,0,0\r\n", {yes, "32767.5"},
        QStringList {question} + prompts(1) + QStringList {bogus}, unchanged, 0);
    // The 60 seconds fill the 60th minute, and the carry would make 32768 hours. It fails before a
    // second prompt, so the carry comes ahead of the next question.
    row("hours past the top", "32767,59,0\r\n", {yes, "60"},
        QStringList {question} + prompts(1) + QStringList {bogus}, unchanged, 0);
    row("answer too large for a number", "0,0,0\r\n", {yes, "1e999"},
        QStringList {question} + prompts(1) + QStringList {bogus}, unchanged, 0);
    // clang-format on
}

void RecordUpdateTest::update()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(std::optional<QByteArray>, after);
    QFETCH(std::optional<int>, exitCode);

    writeRecord(before);
    // Queues the row's answers in order; the runtime hands them out as the boxes come up.
    for (const Answer& answer : std::as_const(answers)) {
        switch (answer.kind) {
        case Answer::Yes:
            f->rt.answerYes();
            break;
        case Answer::No:
            f->rt.answerNo();
            break;
        case Answer::Typed:
            f->rt.type(answer.text.toStdString());
            break;
        case Answer::Cancel:
            f->rt.cancel();
            break;
        }
    }
    // While the jumper answers, the record file stays closed and as it was.
    std::optional<QByteArray> changedWhileAsked;
    // Notes a difference for the check further down, since a QCOMPARE in here would only leave
    // this lambda and not the test.
    f->rt.whileShown = [&](const nimbrel::ScriptedRuntime::Box& box) {
        if (box.isInput() && record() != before)
            changedWhileAsked = record();
    };
    f->action("mnuCT")->trigger();

    QCOMPARE(f->boxes(), boxes);
    QVERIFY(f->rt.problems().empty());
    // With the check of problems() above, this means the program asked exactly as often as the row
    // planned: no box went without an answer and no answer was left over.
    QCOMPARE(f->rt.unusedReplies(), std::size_t(0));
    QCOMPARE(f->exitCode(), exitCode);
    QCOMPARE(changedWhileAsked, std::nullopt);
    // A row marked unchanged has no value here, so the bytes from before are expected.
    QCOMPARE(record(), after.value_or(before));
    // Nothing but the record may remain in the folder, whether the update wrote it or gave up.
    QCOMPARE(entries(), QStringList {u"NB_DATA"_s});
    // The row that answers No never reaches a prompt, so ANS is checked only where one was
    // answered. It must hold the last answer as typed, "abc" included, and an empty text after
    // Cancel.
    if (answers.size() > 1) {
        const std::optional<std::string>& ANS = f->window->jumpState().ANS;
        QVERIFY(ANS);
        QCOMPARE(QString::fromStdString(*ANS), answers.last().text);
    }
}

void RecordUpdateTest::unreadableRecord_data()
{
    QTest::addColumn<InPlace>("inPlace"); // what stands where the record should be
    QTest::addColumn<QByteArray>("bytes"); // of the file
    QTest::addColumn<QString>("failure");
    // unreadableRecord() puts the record's name and folder in place of %1.
    QTest::newRow("no record file")
        << InPlace::Nothing << QByteArray()
        << u"File not found: %1.\r\n\r\nTo start a record there, create the file with 0,0,0 in it."_s;
    QTest::newRow("a folder where the file should be")
        << InPlace::Folder << QByteArray() << u"File I/O error: %1: it is a folder, not a file"_s;
    // 40000 is over the top of the range, so the file is refused while it is read.
    QTest::newRow("hours out of range")
        << InPlace::File << QByteArray("40000,0,0\r\n")
        << u"Bad data in file: %1: the first number is outside -32768 to 32767"_s;
    QTest::newRow("two numbers only")
        << InPlace::File << QByteArray("12,5\r\n")
        << u"Bad data in file: %1: the file ends before the third number"_s;
    // Each number is in range by itself, but 60 minutes carry into hour 32768. This report names
    // no file, hence no %1.
    QTest::newRow("carrying the record as read overflows")
        << InPlace::File << QByteArray("32767,60,0\r\n") << u"Overflow"_s;
}

// A record that cannot be used stops the update before the first question, reported by the
// failure report of the program; nothing is written.
void RecordUpdateTest::unreadableRecord()
{
    QFETCH(InPlace, inPlace);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    if (inPlace == InPlace::Folder)
        QVERIFY(QDir(m_dir->path()).mkdir(u"NB_DATA"_s));
    else if (inPlace == InPlace::File)
        writeRecord(bytes);

    // Only the Yes is scripted, as no prompt may follow.
    f->rt.answerYes();
    f->action("mnuCT")->trigger();
    // The marker is looked for first because arg() prints a warning when a text has none, as with
    // "Overflow".
    QCOMPARE(f->boxes(),
        (QStringList {
            question, failureReport(failure.contains(u"%1"_s) ? failure.arg(where()) : failure)}));
    // A failure report ends the program with 1, unlike the bogus data message of update(), which
    // ends it with 0.
    QCOMPARE(f->exitCode(), 1);
    switch (inPlace) {
    case InPlace::Nothing:
        // The failed update must not have created a record of its own.
        QCOMPARE(record(), std::nullopt);
        QCOMPARE(entries(), QStringList());
        break;
    case InPlace::Folder:
        QVERIFY(QFileInfo(m_dir->filePath(u"NB_DATA"_s)).isDir());
        QCOMPARE(entries(), QStringList {u"NB_DATA"_s});
        break;
    case InPlace::File:
        QCOMPARE(record(), bytes);
        QCOMPARE(entries(), QStringList {u"NB_DATA"_s});
        break;
    }
}

void RecordUpdateTest::recordChangedWhileAsking()
{
    writeRecord("11,59,30\r\n");
    f->rt.answerYes();
    f->rt.type("45");
    f->rt.type("0");
    // Runs at both prompts, before the answer is handed over, so the file differs from what the
    // update read by the time the total is to be written.
    f->rt.whileShown = [&](const nimbrel::ScriptedRuntime::Box& box) {
        if (box.isInput())
            writeRecord("20,0,0\r\n"); // another program updates the record meanwhile
    };
    f->action("mnuCT")->trigger();

    // The report gives the total that was lost, 11,59,30 plus 45 seconds, so that the jumper can
    // still enter it by hand.
    const QString failure = failureReport(u"File I/O error: "_s + where()
        + u": another program changed it while the jumps were entered; it was left as that program "
          u"wrote it"
          u"; the total that could not be written: 12,0,15"_s);
    QCOMPARE(f->boxes().last(), failure);
    QCOMPARE(f->exitCode(), 1);
    QCOMPARE(record(), QByteArray("20,0,0\r\n"));
    QCOMPARE(entries(), QStringList {u"NB_DATA"_s});
}

// The other copy's lock is held here; the update must not touch the record, nor end.
void RecordUpdateTest::anotherCopyIsUpdating()
{
    writeRecord("1,2,3\r\n");
    {
        // The lock lasts as long as this object, and the block around it sets where it ends.
        const auto otherCopy = nimbrel::RecordUpdate::begin();
        QVERIFY(otherCopy);
        f->rt.answerYes();
        f->action("mnuCT")->trigger();
        // The question still comes, but the notice follows before any prompt, so no jump is typed
        // in vain.
        QCOMPARE(f->boxes(),
            (QStringList {question,
                messageBox(MsgStyle::Exclamation,
                    u"Your cumulative record is being updated in another Nimbrel window.\r\n\r\n"
                    "Finish the update there, then try again."_s)}));
        QCOMPARE(f->exitCode(), std::nullopt);
        QCOMPARE(record(), QByteArray("1,2,3\r\n"));
    }

    // Once the other copy is done, the update goes ahead.
    f->rt.answerYes();
    // 3 + 57 makes 60 seconds, carried into the third minute. That the record changes now shows
    // that the refusal above left nothing behind to block the next try.
    f->rt.type("57");
    f->rt.type("0");
    f->action("mnuCT")->trigger();
    QCOMPARE(record(), QByteArray("1,3,0\r\n"));
    QCOMPARE(entries(), QStringList {u"NB_DATA"_s});
}

// A record that no new one could replace is refused before the first question, so that no
// jump typed is lost; the record stays as it was.
void RecordUpdateTest::recordThatCannotBeReplacedIsRefusedFirst()
{
    writeRecord("11,59,30\r\n");
    const QString file = m_dir->filePath(u"NB_DATA"_s);
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    // Root may write a read-only file; an immutable one (Linux) it may not.
    const QString chattr = QStandardPaths::findExecutable(u"chattr"_s);
    bool immutable = false;
    // Set up before the flag is tried, so that it also runs when a check fails or the test skips.
    // The flag has to go first: an immutable file refuses new permissions, and the scratch folder
    // could not be deleted with it.
    auto undo = qScopeGuard([&] {
        if (immutable)
            QProcess::execute(chattr, {u"-i"_s, file});
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    // Still writable after the permissions were taken away means a user such as root, for whom the
    // flag is the only hindrance left.
    if (QFileInfo(file).isWritable()) {
        immutable = !chattr.isEmpty() && QProcess::execute(chattr, {u"+i"_s, file}) == 0;
        if (!immutable)
            QSKIP("this user may write any file, and chattr +i is not to be had");
    }

    f->rt.answerYes();
    f->action("mnuCT")->trigger();
    // Exactly the question and the report: a prompt in between would mean that jumps were asked
    // for first.
    QCOMPARE(f->boxes().size(), 2);
    QCOMPARE(f->boxes().first(), question);
    // Only the start is compared, because what follows "it is" may differ between a read-only file
    // and an immutable one.
    QVERIFY2(f->boxes().last().startsWith(
                 failureReport(u"File I/O error: "_s + where() + u": it is "_s)),
        qPrintable(f->boxes().last()));
    QCOMPARE(f->exitCode(), 1);
    QCOMPARE(record(), QByteArray("11,59,30\r\n"));
    QCOMPARE(entries(), QStringList {u"NB_DATA"_s});
}

QTEST_MAIN(RecordUpdateTest)
#include "tst_recordupdate.moc"
