// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/core/updatechild.h"
#include "tests/support/failures.h"
#include "tests/support/leftovers.h"
#include "tests/support/posixfixtures.h"
#include "tests/support/scratchfolder.h"
#include "tests/support/skips.h"

#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nimbrel;
using namespace posixtest;

// The record among other users: who may update it, what a rewrite keeps of it (owner, group,
// mode, access control lists, extended attributes), whose links are followed and whose files
// beside it are removed. Each user is real: the writer drops root's privileges with setpriv.
class UsersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void unprivilegedWriteKeepsTheOldRecord_data();
    void unprivilegedWriteKeepsTheOldRecord();
    void ownerGroupAndModeAreKept_data();
    void ownerGroupAndModeAreKept();
    void groupMemberCannotTakeTheRecord();
    void aclAndAttributesAreKept_data();
    void aclAndAttributesAreKept();
    void attributeThatCannotBeKeptIsRefusedFirst();
    void linksAreFollowedOnlyWhenTrusted_data();
    void linksAreFollowedOnlyWhenTrusted();
    void linkSwappedDuringTheWalk();
    void leftoversAreRemovedOnlyWhenTheirs_data();
    void leftoversAreRemovedOnlyWhenTheirs();

private:
    void makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record);

    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void UsersTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void UsersTest::cleanup()
{
    m_dir.reset();
}

// A folder of user 1234's in the scratch folder, holding that user's record: what a writer
// that drops root's privileges to that user updates.
void UsersTest::makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record)
{
    folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chown(path(folder).constData(), 1234, 1234) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, bytes);
    QVERIFY(::chown(path(record).constData(), 1234, 1234) == 0);
}

void UsersTest::unprivilegedWriteKeepsTheOldRecord_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // 0: there is no record
    QTest::addColumn<QByteArray>("file"); // the one the report names
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("read-only folder, writable file")
        << 0555 << 0666 << QByteArray("File I/O error: \"NB_DATA\" in")
        << QByteArray("the folder must be writable for you");
    QTest::newRow("read-only file") << 0777 << 0444 << QByteArray("File I/O error: \"NB_DATA\" in")
                                    << QByteArray("it is read-only");
    // The lock makes no file, so the report is of the missing record.
    QTest::newRow("no record in a read-only folder")
        << 0555 << 0 << QByteArray("File not found: \"NB_DATA\" in") << QByteArray("/jumps\"");
}

// The record is the writer's own, but the folder or the file says no: nothing is written
// into the file directly, and the report says what is needed, before the first question.
void UsersTest::unprivilegedWriteKeepsTheOldRecord()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("handing the record to another user needs root");
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, why);
    const QString folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    const QString record = folder + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    if (fileMode != 0) {
        writeFile(record, old);
        QVERIFY(::chown(path(record).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(path(record).constData(), mode_t(fileMode)) == 0);
    }
    QVERIFY(::chmod(path(folder).constData(), mode_t(folderMode)) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    auto restore = qScopeGuard([&] { ::chmod(path(folder).constData(), 0755); });

    Child child;
    QVERIFY(child.start("write", folder, nobody));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer without privileges (setpriv)");
    QCOMPARE(child.process.exitCode(), 3); // the update failed, and said why
    QCOMPARE(child.process.readAllStandardOutput(), QByteArray()); // before any question
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.startsWith(file) && report.contains(why), report.constData());
    QCOMPARE(readFile(record), fileMode != 0 ? std::optional(old) : std::nullopt);
    QCOMPARE(
        entriesOf(folder), fileMode != 0 ? QStringList {QStringLiteral("NB_DATA")} : QStringList());
}

void UsersTest::ownerGroupAndModeAreKept_data()
{
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("writer"); // none: root
    // Either can be lost alone: each row gives the new file one of the two already.
    QTest::newRow("root updates the jumper's record") << 1234 << 4321 << QStringList();
    QTest::newRow("root updates the jumper's record of root's group") << 1234 << 0 << QStringList();
    QTest::newRow("the jumper updates it, in a group of theirs")
        << 1234 << 4321
        << QStringList {QStringLiteral("--reuid=1234"), QStringLiteral("--regid=1234"),
               QStringLiteral("--groups=4321")};
}

// Root (say through sudo in the jumper's home) or the jumper updates a record that is the
// jumper's, in a group that is not the writer's first.
void UsersTest::ownerGroupAndModeAreKept()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("a record of another user needs root");
    QFETCH(int, owner);
    QFETCH(int, group);
    QFETCH(QStringList, writer);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0777) == 0);
    writeFile(m_file, "1,2,3\r\n");
    QVERIFY(::chown(path(m_file).constData(), uid_t(owner), gid_t(group)) == 0);
    QVERIFY(::chmod(path(m_file).constData(), 0640) == 0);
    if (writer.isEmpty()) {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 3});
    } else {
        Child child;
        QVERIFY(child.start("write", m_dir->path(), writer));
        QVERIFY(child.finish());
        if (child.cannotDropPrivileges())
            QSKIP("could not run the writer as the record's owner (setpriv)");
        QVERIFY2(child.process.exitCode() == 0, child.process.readAllStandardError().constData());
    }
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
    const struct stat info = statOf(m_file);
    QCOMPARE(int(info.st_uid), owner);
    QCOMPARE(int(info.st_gid), group);
    QCOMPARE(int(info.st_mode & 07777), 0640);
    QCOMPARE(m_dir->entries().filter(QStringLiteral("NB_DATA")),
        QStringList {QStringLiteral("NB_DATA")});
}

// A member of the record's group could write a new file, but not give it back to the
// record's owner: the record is refused before any question, and stays the owner's.
void UsersTest::groupMemberCannotTakeTheRecord()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("a shared record needs root to set up");
    const QString folder = m_dir->filePath(QStringLiteral("club"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(path(folder).constData(), 0777) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    const QString record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, "1,2,3\r\n");
    QVERIFY(::chown(path(record).constData(), 65534, 4321) == 0);
    QVERIFY(::chmod(path(record).constData(), 0660) == 0);

    Child child;
    QVERIFY(child.start("write", folder,
        {QStringLiteral("--reuid=1234"), QStringLiteral("--regid=1234"),
            QStringLiteral("--groups=4321")}));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as a group member (setpriv)");
    QCOMPARE(child.process.exitCode(), 3);
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains("belongs to user 65534 and group 4321"), report.constData());
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    struct stat info
    {
    };
    QVERIFY(::stat(path(record).constData(), &info) == 0);
    QCOMPARE(int(info.st_uid), 65534);
    QCOMPARE(int(info.st_gid), 4321);
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

void UsersTest::aclAndAttributesAreKept_data()
{
    QTest::addColumn<bool>("byOwner"); // else by root
    QTest::addColumn<bool>("folderDefault"); // the folder has a default ACL for another user
    QTest::addColumn<bool>("recordAcl");
    QTest::newRow("root updates a record with an ACL") << false << false << true;
    QTest::newRow("its owner updates it") << true << false << true;
    QTest::newRow("the folder's default ACL is not given to the record") << true << true << false;
    // The new file comes with an ACL of the same name and another value: the record's wins.
    QTest::newRow("the record's own ACL in a folder with another default") << true << true << true;
}

// A named user's grant stays, and the group does not gain write: the mode bits of a file with
// an ACL hold its mask. A user's extended attribute stays too.
void UsersTest::aclAndAttributesAreKept()
{
    if (geteuid() != 0 || program("setfacl").isEmpty())
        NIMBREL_SKIP_MISSING("needs root and setfacl (Debian package acl)");
    QFETCH(bool, byOwner);
    QFETCH(bool, folderDefault);
    QFETCH(bool, recordAcl);
    QString folder;
    QString record;
    makeUsersRecord("11,59,30\r\n", folder, record);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::chmod(path(record).constData(), 0640) == 0);
    if (folderDefault
        && !succeeds("setfacl",
            {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:65534:rwx"), folder}))
        QSKIP("this file system takes no ACL");
    if (recordAcl
        && !succeeds("setfacl", {QStringLiteral("-m"), QStringLiteral("u:4242:rw"), record}))
        QSKIP("this file system takes no ACL");
    QVERIFY(::setxattr(path(record).constData(), "user.logbook", "page 12", 7, 0) == 0);
    const auto acl = attributeOf(record, "system.posix_acl_access");
    QCOMPARE(acl.has_value(), recordAcl);
    const mode_t mode = statOf(record).st_mode;
    const QByteArray shown = outputOf("getfacl", {QStringLiteral("-cp"), record});

    if (byOwner) {
        Child child;
        QVERIFY(child.start("write", folder, jumper));
        QVERIFY(child.finish());
        if (child.cannotDropPrivileges())
            QSKIP("could not run the writer as the record's owner (setpriv)");
        QVERIFY2(child.process.exitCode() == 0, child.process.readAllStandardError().constData());
    } else {
        QVERIFY(QDir::setCurrent(folder));
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 3});
    }
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    QCOMPARE(attributeOf(record, "system.posix_acl_access"), acl);
    QCOMPARE(outputOf("getfacl", {QStringLiteral("-cp"), record}), shown);
    QCOMPARE(attributeOf(record, "user.logbook"), std::optional(QByteArray("page 12")));
    QCOMPARE(statOf(record).st_mode, mode);
    QCOMPARE(statOf(record).st_uid, uid_t(1234));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

// Only root may set an attribute of the security namespace: the owner's rewrite would drop
// it, so the owner is told before the first question, and the record stays as it is.
void UsersTest::attributeThatCannotBeKeptIsRefusedFirst()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("setting a security attribute needs root");
    QString folder;
    QString record;
    makeUsersRecord("11,59,30\r\n", folder, record);
    if (QTest::currentTestFailed())
        return;
    if (::setxattr(path(record).constData(), "security.nimbrel", "kept", 4, 0) != 0)
        QSKIP("this file system takes no security attribute");

    Child child;
    QVERIFY(child.start("write", folder, jumper));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as the record's owner (setpriv)");
    QCOMPARE(child.process.exitCode(), 3);
    QCOMPARE(child.process.readAllStandardOutput(), QByteArray()); // before any question
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains("\"NB_DATA\" in") && report.contains("\"security.nimbrel\"")
            && report.contains("a rewrite would lose it"),
        report.constData());
    QCOMPARE(readFile(record), QByteArray("11,59,30\r\n"));
    QCOMPARE(attributeOf(record, "security.nimbrel"), std::optional(QByteArray("kept")));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

void UsersTest::linksAreFollowedOnlyWhenTrusted_data()
{
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<int>("wayOwner"); // of the folder link on the way; -1: none
    QTest::addColumn<int>("fileOwner");
    QTest::addColumn<bool>("followed");
    QTest::newRow("another user's link to a file of root's") << 1234 << -1 << 0 << false;
    QTest::newRow("a link of the file's owner") << 1234 << -1 << 1234 << true;
    QTest::newRow("root's own link to a file of another user's") << 0 << -1 << 1234 << true;
    QTest::newRow("another user's folder link on the way to root's file")
        << 0 << 1234 << 0 << false;
    // Every link on the way counts, not only the last one.
    QTest::newRow("a user's link before root's folder link") << 1234 << 0 << 0 << false;
}

// Root started in a folder that another user controls (say through sudo): that user's link
// must not lead root to rewrite a file the user could not write.
void UsersTest::linksAreFollowedOnlyWhenTrusted()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("links of two users need root");
    QFETCH(int, linkOwner);
    QFETCH(int, wayOwner);
    QFETCH(int, fileOwner);
    QFETCH(bool, followed);
    const QString theirs = m_dir->filePath(QStringLiteral("theirs"));
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(theirs) && QDir().mkdir(elsewhere));
    QVERIFY(::chown(path(theirs).constData(), 1234, 1234) == 0);
    const QString file = elsewhere + QStringLiteral("/logbook");
    writeFile(file, "1,2,3\r\n");
    QVERIFY(::chown(path(file).constData(), uid_t(fileOwner), gid_t(fileOwner)) == 0);
    const QByteArray link = path(theirs + QStringLiteral("/NB_DATA"));
    if (wayOwner >= 0) {
        const QByteArray way = path(theirs + QStringLiteral("/way"));
        QVERIFY(::symlink("../elsewhere", way.constData()) == 0);
        QVERIFY(::lchown(way.constData(), uid_t(wayOwner), gid_t(wayOwner)) == 0);
        QVERIFY(::symlink("way/logbook", link.constData()) == 0);
    } else {
        QVERIFY(::symlink("../elsewhere/logbook", link.constData()) == 0);
    }
    QVERIFY(::lchown(link.constData(), uid_t(linkOwner), gid_t(linkOwner)) == 0);

    QVERIFY(QDir::setCurrent(theirs));
    const auto failure = failureOf([] {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 4});
    });
    if (followed) {
        QVERIFY2(!failure, failure ? failure->what() : "");
        QCOMPARE(readFile(file), QByteArray("1,2,4\r\n"));
        QCOMPARE(statOf(file).st_uid, uid_t(fileOwner));
    } else {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), FailureKind::FileIo);
        QVERIFY2(failure->detail().starts_with("\"NB_DATA\" in")
                && failure->detail().find("symbolic link of user 1234") != std::string::npos,
            failure->what());
        QCOMPARE(readFile(file), QByteArray("1,2,3\r\n"));
    }
    QCOMPARE(entriesOf(elsewhere), QStringList {QStringLiteral("logbook")});
}

// A member of a group folder swaps the record's link, the jumper's own, with a link of theirs
// to another file of the jumper's, again and again while the jumper updates the record: the
// link whose owner is weighed is always the one followed, so the other file is never written.
void UsersTest::linkSwappedDuringTheWalk()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("links of two users need root");
    const QString group = m_dir->filePath(QStringLiteral("group"));
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkdir(group) && QDir().mkdir(home));
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::chown(path(group).constData(), 0, 4321) == 0
        && ::chmod(path(group).constData(), 0770) == 0);
    QVERIFY(::chown(path(home).constData(), 1234, 1234) == 0
        && ::chmod(path(home).constData(), 0755) == 0);
    const QString record = home + QStringLiteral("/NB_DATA");
    const QString secret = home + QStringLiteral("/club-record"); // the attacker cannot read it
    writeFile(record, "1,2,3\r\n");
    writeFile(secret, "9,0,0\r\n");
    for (const QString& file : {record, secret})
        QVERIFY(::chown(path(file).constData(), 1234, 1234) == 0);
    QVERIFY(::chmod(path(secret).constData(), 0600) == 0);
    const QByteArray mine = path(group + QStringLiteral("/NB_DATA"));
    const QByteArray theirs = path(group + QStringLiteral("/decoy"));
    QVERIFY(::symlink(path(record).constData(), mine.constData()) == 0);
    QVERIFY(::lchown(mine.constData(), 1234, 4321) == 0);
    QVERIFY(::symlink(path(secret).constData(), theirs.constData()) == 0);
    QVERIFY(::lchown(theirs.constData(), 5678, 4321) == 0);

    Child attacker;
    QVERIFY(attacker.start("swap", group,
        {QStringLiteral("--reuid=5678"), QStringLiteral("--regid=4321"),
            QStringLiteral("--clear-groups")}));
    QVERIFY(attacker.process.waitForReadyRead(20000));
    if (attacker.process.readLine().trimmed() != "swapping")
        QSKIP("could not run the other user (setpriv)");
    // Rounds of updates until both links have been met, or the race was never run: a loaded
    // machine may leave the swapper unscheduled for a whole round.
    bool updated = false;
    bool refused = false;
    for (int round = 0; round < 40 && !(updated && refused); ++round) {
        Child jumper;
        QVERIFY(jumper.start("updates:100", group,
            {QStringLiteral("--reuid=1234"), QStringLiteral("--regid=1234"),
                QStringLiteral("--groups=4321")}));
        QVERIFY(jumper.finish());
        if (jumper.cannotDropPrivileges())
            QSKIP("could not run the jumper (setpriv)");
        const QList<QByteArray> outcomes
            = jumper.process.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(outcomes.size(), 100);
        // Each update met one link or the other, and followed only the jumper's.
        for (const QByteArray& outcome : outcomes) {
            updated = updated || outcome == "updated";
            refused = refused || outcome.startsWith("refused: ");
            QVERIFY2(outcome == "updated"
                    || (outcome.startsWith("refused: ")
                        && outcome.contains("symbolic link of user 5678")),
                outcome.constData());
        }
        QCOMPARE(readFile(secret), QByteArray("9,0,0\r\n"));
    }
    attacker.process.kill();
    QVERIFY(attacker.finish());
    QVERIFY(updated && refused);
    QCOMPARE(readFile(secret), QByteArray("9,0,0\r\n"));
    QCOMPARE(
        entriesOf(home), (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("club-record")}));
}

void UsersTest::leftoversAreRemovedOnlyWhenTheirs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("removed");
    QTest::newRow("root's, as the updater") << "file" << 0 << true;
    QTest::newRow("given to the record's owner already") << "file" << 1234 << true;
    QTest::newRow("a third user's") << "file" << 65534 << false;
    QTest::newRow("a file with another name too") << "hard link" << 0 << false;
    QTest::newRow("a symbolic link") << "symbolic link" << 0 << false;
}

// Only what an update of this record can have left: a file that another user made, or one
// that has another name too, stays.
void UsersTest::leftoversAreRemovedOnlyWhenTheirs()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("files of three users need root");
    QFETCH(QString, kind);
    QFETCH(int, owner);
    QFETCH(bool, removed);
    writeFile(m_file, "1,2,3\r\n");
    QVERIFY(::chown(path(m_file).constData(), 1234, 1234) == 0);
    const QByteArray holds("1,2,4\r\n");
    const QString left = m_dir->filePath(nimbrelsNewName(holds));
    const QString other = m_dir->filePath(QStringLiteral("other"));
    writeFile(other, holds);
    if (kind == QStringLiteral("hard link"))
        QVERIFY(::link(path(other).constData(), path(left).constData()) == 0);
    else if (kind == QStringLiteral("symbolic link"))
        QVERIFY(::symlink("other", path(left).constData()) == 0);
    else
        writeFile(left, holds);
    QVERIFY(::lchown(path(left).constData(), uid_t(owner), gid_t(owner)) == 0);
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 5});
    }
    QCOMPARE(QFileInfo::exists(left) || QFileInfo(left).isSymLink(), !removed);
    QCOMPARE(readFile(other), holds);
}

NIMBREL_UPDATE_TEST_MAIN(UsersTest)
#include "tst_update_users.moc"
