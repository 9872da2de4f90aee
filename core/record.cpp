// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "record.h"

#include "convert.h"
#include "failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <limits>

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
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && end == bytes.data() + pos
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
    return "\"" + info.fileName().toStdString() + "\" in \""
        + QDir::toNativeSeparators(info.absolutePath()).toStdString() + "\"";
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

Record readRecordFile(const std::string& fileName)
{
    const QString name = QString::fromStdString(fileName);
    const QFileInfo info(name);
    if (!info.exists())
        throw Failure(FailureKind::FileNotFound, whereIs(name));
    if (info.isDir())
        throw Failure(FailureKind::FileIo, whereIs(name) + " is a folder, not a file");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(FailureKind::FileIo, whereIs(name) + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed)
        throw Failure(FailureKind::FileIo, whereIs(name) + ": " + file.errorString().toStdString());
    try {
        return parseRecord(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const Failure& failure) {
        throw Failure(failure.kind(), whereIs(name) + ": " + failure.detail());
    }
}

void writeRecordFile(const std::string& fileName, const Record& record)
{
    const QString name = QString::fromStdString(fileName);
    const std::string bytes = formatRecord(record);
    QSaveFile file(name);
    file.setDirectWriteFallback(false);
    auto fail = [&](const QString& why) {
        file.cancelWriting();
        throw Failure(FailureKind::FileIo, whereIs(name) + ": " + why.toStdString());
    };
    if (QFileInfo(name).isDir())
        throw Failure(FailureKind::FileIo, whereIs(name) + " is a folder, not a file");
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // A short write or a failed flush must not reach commit(), which would then put an
    // incomplete file in place of the record.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        fail(file.errorString());
    if (!file.flush())
        fail(file.errorString());
    if (!file.commit())
        throw Failure(FailureKind::FileIo, whereIs(name) + ": " + file.errorString().toStdString());
}

} // namespace nimbrel
