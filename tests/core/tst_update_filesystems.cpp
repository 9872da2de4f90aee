// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/core/updatechild.h"
#include "tests/support/failures.h"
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

// The record on the file systems users keep it on, mounted for real: a full or tiny tmpfs, FAT
// and exFAT through FUSE, paths as long as Linux takes; FIFOs, devices and sockets in its
// place; its folder swapped or deleted under it.
class FileSystemsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fullFilesystemKeepsTheOldRecord();
    void smallFilesystem_data();
    void smallFilesystem();
    void longFolderPath_data();
    void longFolderPath();
    void fatThroughFuse();
    void stickMountedForEveryone();
    void notAPlainFile_data();
    void notAPlainFile();
    void folderSwappedWhileAsking();
    void folderDeletedBeforeStart();

private:
    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void FileSystemsTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void FileSystemsTest::cleanup()
{
    m_dir.reset();
}

void FileSystemsTest::fullFilesystemKeepsTheOldRecord()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("mounting a small filesystem needs root");
    Mount small;
    if (!small.mountTmpfs(m_dir->filePath(QStringLiteral("small")), QStringLiteral("size=16k")))
        QSKIP("this machine does not let the test mount a tmpfs");
    auto leave = qScopeGuard([&] { QDir::setCurrent(m_dir->path()); });
    const QString& mountPoint = small.point;

    QVERIFY(QDir::setCurrent(mountPoint));
    const QString record = mountPoint + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    writeFile(record, old);
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    {
        // Fill every last block.
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
    }
    const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
    update.reset();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    // The jumps typed are not lost: the report gives the total to note down.
    QVERIFY2(failure->detail().ends_with("; the total that could not be written: 12,0,15"),
        failure->what());
    QCOMPARE(readFile(record), old);
    QCOMPARE(
        entriesOf(mountPoint), (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("filler")}));
}

void FileSystemsTest::smallFilesystem_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<bool>("updates"); // else it is refused before the first question
    // The root folder and the record take two inodes; the lock, and the two test files of the
    // check before the questions, three more.
    QTest::newRow("room for the lock and the check")
        << QStringLiteral("size=64k,nr_inodes=5") << false << true;
    QTest::newRow("one inode short") << QStringLiteral("size=64k,nr_inodes=4") << false << false;
    QTest::newRow("no inode left") << QStringLiteral("size=64k,nr_inodes=2") << false << false;
    QTest::newRow("no block left") << QStringLiteral("size=16k") << true << false;
}

// What the lock and the new record need is tried before the first question.
void FileSystemsTest::smallFilesystem()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("mounting a small filesystem needs root");
    QFETCH(QString, options);
    QFETCH(bool, fill);
    QFETCH(bool, updates);
    Mount small;
    if (!small.mountTmpfs(m_dir->filePath(QStringLiteral("small")), options))
        QSKIP("this machine does not let the test mount a tmpfs");
    auto leave = qScopeGuard([&] { QDir::setCurrent(m_dir->path()); });

    QVERIFY(QDir::setCurrent(small.point));
    const QString record = small.point + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    writeFile(record, old);
    QStringList entries {QStringLiteral("NB_DATA")};
    if (fill) {
        QFile filler(small.point + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
        entries << QStringLiteral("filler");
    }
    std::optional<RecordUpdate> update;
    const auto refusal = failureOf([&] { update = RecordUpdate::begin(); });
    if (updates) {
        QVERIFY2(!refusal && update, refusal ? refusal->what() : "busy");
        const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
        QVERIFY2(!failure, failure ? failure->what() : "");
        QCOMPARE(readFile(record), QByteArray("12,0,15\r\n"));
    } else {
        QVERIFY(refusal);
        QCOMPARE(refusal->kind(), FailureKind::FileIo);
        QVERIFY2(refusal->detail().find("No space left on device") != std::string::npos,
            refusal->what());
        QCOMPARE(readFile(record), old);
    }
    update.reset();
    QCOMPARE(entriesOf(small.point), entries);
}

void FileSystemsTest::longFolderPath_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("4081 characters") << 4081;
    QTest::newRow("4082 characters") << 4082;
    QTest::newRow("4090 characters") << 4090;
}

// "<folder>/NB_DATA.XXXXXX" would pass PATH_MAX; names relative to the opened folder do not.
void FileSystemsTest::longFolderPath()
{
    QFETCH(int, length);
    QString folder = m_dir->path();
    while (folder.size() < length) {
        const qsizetype part = std::min<qsizetype>(200, length - folder.size() - 1);
        QVERIFY(part > 0);
        folder += u'/' + QString(part, u'd');
        QVERIFY(::mkdir(path(folder).constData(), 0755) == 0);
    }
    QCOMPARE(folder.size(), length);
    QVERIFY(QDir::setCurrent(folder));
    // Its path may be too long for the scratch folder's removal to reach it.
    auto remove = qScopeGuard([] { ::unlink("NB_DATA"); });
    writeFile(QStringLiteral("NB_DATA"), "11,59,30\r\n");
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {12, 0, 15});
    }
    QCOMPARE(readFile(QStringLiteral("NB_DATA")), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(QStringLiteral(".")), QStringList {QStringLiteral("NB_DATA")});
}

// FAT keeps no modes: every file has the same, so there is none to lose.
void FileSystemsTest::fatThroughFuse()
{
    if (geteuid() != 0 || program("fusefat").isEmpty() || program("mkfs.vfat").isEmpty())
        NIMBREL_SKIP_MISSING(
            "needs root, fusefat and mkfs.vfat (Debian packages fusefat, dosfstools)");
    const QString image = m_dir->filePath(QStringLiteral("fat.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    QVERIFY(succeeds("mkfs.vfat", {image}));
    Mount fat;
    fat.point = m_dir->filePath(QStringLiteral("fat"));
    QVERIFY(QDir().mkdir(fat.point));
    fat.mounted
        = succeeds("fusefat", {QStringLiteral("-o"), QStringLiteral("rw+"), image, fat.point});
    if (!fat.mounted)
        QSKIP("FUSE cannot mount here");
    auto leave = qScopeGuard([&] { QDir::setCurrent(m_dir->path()); });
    QVERIFY(QDir::setCurrent(fat.point));
    const QString record = fat.point + QStringLiteral("/NB_DATA");
    writeFile(record, "11,59,30\r\n");
    const auto failure = failureOf([] {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {12, 0, 15});
    });
    QVERIFY2(!failure, failure ? failure->what() : "");
    QCOMPARE(readFile(record), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(fat.point), QStringList {QStringLiteral("NB_DATA")});
}

// exFAT mounted with umask=000 gives every file to root, mode 0777: a user's update has no
// owner to keep, and goes ahead.
void FileSystemsTest::stickMountedForEveryone()
{
    if (geteuid() != 0 || program("mount.exfat-fuse").isEmpty() || program("mkfs.exfat").isEmpty()
        || program("losetup").isEmpty())
        NIMBREL_SKIP_MISSING(
            "needs root, losetup, mount.exfat-fuse and mkfs.exfat (exfat-fuse, exfatprogs)");
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    const QString image = m_dir->filePath(QStringLiteral("stick.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    QVERIFY(succeeds("mkfs.exfat", {image}));
    Mount stick;
    stick.loop = QString::fromLocal8Bit(
        outputOf("losetup", {QStringLiteral("-f"), QStringLiteral("--show"), image}));
    if (stick.loop.isEmpty())
        QSKIP("no loop device here");
    stick.point = m_dir->filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkdir(stick.point));
    stick.mounted = succeeds("mount.exfat-fuse",
        {QStringLiteral("-o"), QStringLiteral("umask=000,allow_other"), stick.loop, stick.point});
    if (!stick.mounted)
        QSKIP("FUSE cannot mount here");
    const QString record = stick.point + QStringLiteral("/NB_DATA");
    writeFile(record, "11,59,30\r\n");
    QCOMPARE(statOf(record).st_uid, uid_t(0));

    Child child;
    QVERIFY(child.start("write", stick.point, nobody));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer without privileges (setpriv)");
    QVERIFY2(child.process.exitCode() == 0, child.process.readAllStandardError().constData());
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    QCOMPARE(entriesOf(stick.point), QStringList {QStringLiteral("NB_DATA")});
}

void FileSystemsTest::notAPlainFile_data()
{
    QTest::addColumn<QString>("kind"); // fifo, socket, or the target of a symbolic link
    QTest::addColumn<QString>("shown");
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("symbolic link to /dev/zero") << "/dev/zero"
                                                << "a device";
    QTest::newRow("symbolic link to a FIFO") << "link-to-fifo"
                                             << "a FIFO";
    QTest::newRow("socket") << "socket"
                            << "a socket";
}

// Refused at once, never blocking in open() nor reading without end; and one that comes in
// the record's place while the jumps are entered is not replaced.
void FileSystemsTest::notAPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    const QByteArray record = path(m_file);
    int socketFd = -1;
    auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
    });
    const auto putInPlace = [&] {
        if (kind == QStringLiteral("fifo")) {
            QVERIFY(::mkfifo(record.constData(), 0644) == 0);
        } else if (kind == QStringLiteral("link-to-fifo")) {
            const QByteArray pipe = path(m_dir->filePath(QStringLiteral("pipe")));
            QVERIFY(
                QFile::exists(QString::fromUtf8(pipe)) || ::mkfifo(pipe.constData(), 0644) == 0);
            QVERIFY(::symlink("pipe", record.constData()) == 0);
        } else if (kind == QStringLiteral("socket")) {
            if (socketFd >= 0)
                ::close(socketFd);
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // A relative name: the scratch folder's path may be too long for sun_path.
            std::strcpy(address.sun_path, "NB_DATA");
            QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        } else {
            QVERIFY(::symlink(path(kind).constData(), record.constData()) == 0);
        }
    };
    putInPlace();
    const QStringList before = m_dir->entries();

    const auto readFailure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(readFailure);
    QCOMPARE(readFailure->kind(), FailureKind::FileIo);
    const QString detail = QString::fromStdString(readFailure->detail());
    QVERIFY2(detail.contains(QStringLiteral("\"NB_DATA\" in")) && detail.contains(shown)
            && detail.contains(QStringLiteral("not a plain file")),
        readFailure->what());
    QCOMPARE(m_dir->entries(), before);

    QVERIFY(::unlink(record.constData()) == 0);
    writeFile(m_file, "1,2,3\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    QVERIFY(::unlink(record.constData()) == 0);
    putInPlace();
    QCOMPARE(kindOf(failureOf([&] { update->commit(Record {1, 2, 3}); })), FailureKind::FileIo);
    update.reset();
    QCOMPARE(m_dir->entries(), before);
}

// Another user renames the folder away and puts one of their own in its place while the
// jumps are entered: the update ends in the folder it began in, and the other is not touched.
void FileSystemsTest::folderSwappedWhileAsking()
{
    const QString folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QDir::setCurrent(folder));
    writeFile(QStringLiteral("NB_DATA"), "11,59,30\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);

    const QString moved = m_dir->filePath(QStringLiteral("moved"));
    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(QDir().mkdir(folder));
    writeFile(folder + QStringLiteral("/NB_DATA"), "20,0,0\r\n");
    update->commit(Record {12, 0, 15});
    update.reset();
    QVERIFY(QDir::setCurrent(m_dir->path()));

    QCOMPARE(readFile(moved + QStringLiteral("/NB_DATA")), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(moved), QStringList {QStringLiteral("NB_DATA")});
    QCOMPARE(readFile(folder + QStringLiteral("/NB_DATA")), QByteArray("20,0,0\r\n"));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

// The folder has no path any more; the report names the one it had.
void FileSystemsTest::folderDeletedBeforeStart()
{
    const QString folder = m_dir->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QDir::setCurrent(folder));
    QVERIFY(::rmdir(path(folder).constData()) == 0);
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileNotFound);
    QCOMPARE(QString::fromStdString(failure->detail()),
        QStringLiteral("\"NB_DATA\" in \"") + folder
            + QStringLiteral("\", a folder that has been deleted"));
    QCOMPARE(m_dir->entries(), QStringList());
}

NIMBREL_UPDATE_TEST_MAIN(FileSystemsTest)
#include "tst_update_filesystems.moc"
