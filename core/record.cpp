// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "record.h"

#include "convert.h"
#include "failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <charconv>
#include <limits>
#include <optional>

namespace nimbrel {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

[[noreturn]] void badData(const std::string& why)
{
    throw Failure(FailureKind::BadFileData, why);
}

const char* ordinal(int field)
{
    static const char* const names[] = {"first", "second", "third"};
    return names[field];
}

// Reads one whole number from pos, consuming the comma or line end behind it.
std::int16_t takeNumber(std::string_view bytes, std::size_t& pos, int field)
{
    while (pos < bytes.size() && (isSpace(bytes[pos]) || isLineEnd(bytes[pos])))
        ++pos;
    if (pos == bytes.size())
        badData(std::string("the file ends before the ") + ordinal(field) + " number");

    std::size_t start = pos;
    if (bytes[pos] == '+') // tolerated, though never written
        start = ++pos;
    else if (bytes[pos] == '-')
        ++pos;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9')
        ++pos;

    long value = 0;
    const auto [end, ec] = std::from_chars(bytes.data() + start, bytes.data() + pos, value);
    if (ec == std::errc::result_out_of_range
        || (ec == std::errc() && end == bytes.data() + pos
            && (value < std::numeric_limits<std::int16_t>::min()
                || value > std::numeric_limits<std::int16_t>::max())))
        badData(std::string("the ") + ordinal(field) + " number is outside -32768 to 32767");
    if (ec != std::errc() || end != bytes.data() + pos)
        badData(std::string("the ") + ordinal(field) + " number is not a whole number");

    while (pos < bytes.size() && isSpace(bytes[pos]))
        ++pos;
    if (pos < bytes.size()) {
        if (bytes[pos] != ',' && !isLineEnd(bytes[pos]))
            badData(std::string("the ") + ordinal(field) + " number is not a whole number");
        ++pos;
    }
    return static_cast<std::int16_t>(value);
}

// "NB_DATA" in "/home/jumper": the file and the folder it was looked for in.
std::string whereIs(const QString& fileName)
{
    const QFileInfo info(fileName);
    std::string where = "\"";
    where += info.fileName().toStdString();
    where += "\" in \"";
    where += QDir::toNativeSeparators(info.absolutePath()).toStdString();
    where += '"';
    return where;
}

// The whole file, or nothing when there is no such file.
std::optional<std::string> readWhole(const QString& name, const char* unreadable)
{
    const QFileInfo info(name);
    if (!info.exists())
        return std::nullopt;
    if (info.isDir())
        throw Failure(FailureKind::FileIo, whereIs(name) + ": it is a folder, not a file");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(FailureKind::FileIo,
            whereIs(name) + ": " + unreadable + " (" + file.errorString().toStdString() + ")");
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(FailureKind::FileIo,
            whereIs(name) + ": " + unreadable + " (" + file.errorString().toStdString() + ")");
    return bytes.toStdString();
}

} // namespace

std::string formatRecord(const Record& record)
{
    return wholeToText(record.hours) + ',' + wholeToText(record.minutes) + ','
        + wholeToText(record.seconds) + "\r\n";
}

Record parseRecord(std::string_view bytes)
{
    std::size_t pos = 0;
    Record record;
    record.hours = takeNumber(bytes, pos, 0);
    record.minutes = takeNumber(bytes, pos, 1);
    record.seconds = takeNumber(bytes, pos, 2);
    return record;
}

RecordFile::RecordFile(std::string fileName)
    : m_fileName(std::move(fileName))
{ }

Record RecordFile::read()
{
    const QString name = QString::fromStdString(m_fileName);
    const auto bytes = readWhole(name, "it cannot be read");
    if (!bytes)
        throw Failure(FailureKind::FileNotFound, whereIs(name));
    try {
        const Record record = parseRecord(*bytes);
        m_bytesRead = *bytes;
        m_wasRead = true;
        return record;
    } catch (const Failure& failure) {
        throw Failure(failure.kind(), whereIs(name) + ": " + failure.detail());
    }
}

void RecordFile::write(const Record& record)
{
    const QString name = QString::fromStdString(m_fileName);
    const std::string bytes = formatRecord(record);
    QSaveFile file(name);
    file.setDirectWriteFallback(false);
    auto fail = [&](const std::string& why) {
        file.cancelWriting();
        throw Failure(FailureKind::FileIo, whereIs(name) + ": " + why);
    };
    if (QFileInfo(name).isDir())
        fail("it is a folder, not a file");
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString().toStdString());
    // A short write or a failed flush must not reach commit(), which would then put an
    // incomplete file in place of the record.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
        fail(file.errorString().toStdString());
    if (m_wasRead) {
        const auto current = readWhole(name, "it cannot be read back");
        if (current != m_bytesRead)
            fail(current ? "another program changed it while the jumps were entered; it was "
                           "left as that program wrote it"
                         : "another program removed it while the jumps were entered; it was "
                           "not written again");
    }
    if (!file.commit())
        throw Failure(FailureKind::FileIo, whereIs(name) + ": " + file.errorString().toStdString());
    m_bytesRead = bytes;
}

struct RecordLock::Lock
{
    explicit Lock(const QString& fileName)
        : file(fileName)
    { }
    QLockFile file;
};

RecordLock::RecordLock(const std::string& fileName)
    : m_lock(std::make_unique<Lock>(QString::fromStdString(fileName) + QStringLiteral(".lock")))
{
    // An update can take as long as the jumper types: only a dead owner makes a lock stale.
    m_lock->file.setStaleLockTime(0);
    m_acquired = m_lock->file.tryLock(0) || m_lock->file.error() != QLockFile::LockFailedError;
}

RecordLock::~RecordLock() = default;

} // namespace nimbrel
