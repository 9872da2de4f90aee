// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/files_reasons.h"
#include "runtime/files_system.h"
#include "runtime/portable/lock.h"
#include "runtime/portable/os.h"
#include "runtime/web/storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

// The file services' primitives on Qt's portable classes: what Windows runs. They do less than
// Linux's where Qt cannot tell or hold: Qt keeps no owner, group or extended attributes apart
// from the file's permissions (so there are none to check or keep), cannot tell who owns a
// symbolic link (so links are followed as they are), and holds no folder open (so each step
// goes by the folder's path).
namespace nimbrel::files::system {

namespace {

QString toQt(const std::string& path)
{
    return QString::fromStdString(path);
}

std::string native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

SystemError errorOf(const QFileDevice& file)
{
    using Cause = SystemError::Cause;
    return {file.error() == QFileDevice::PermissionsError ? Cause::Refused : Cause::Other,
        file.errorString().toStdString()};
}

Entry::Kind kindOf(const QFileInfo& info)
{
    if (info.isSymLink())
        return Entry::Kind::Link;
    if (info.isDir())
        return Entry::Kind::Folder;
    if (info.isFile())
        return Entry::Kind::File;
    return Entry::Kind::Other;
}

} // namespace

struct Folder::Open
{
    QString folder;
    QString name;
    std::string nameBytes;
    std::string folderShown; // with the platform's separators, for the reports
    bool missing = false;
    std::unique_ptr<portable::Lock> lock;

    QString pathOf(const std::string& entry) const { return folder + u'/' + toQt(entry); }
};

Folder::Folder(std::unique_ptr<Open> open)
    : m_open(std::move(open))
{ }

Folder::~Folder() = default;

std::unique_ptr<Folder> Folder::reach(const std::string& path)
{
    const QFileInfo info(toQt(path));
    const QString canonical = info.canonicalFilePath();
    const QFileInfo target(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    auto open = std::make_unique<Open>();
    open->folder = target.absolutePath();
    open->name = target.fileName();
    open->nameBytes = open->name.toStdString();
    open->folderShown = native(open->folder);
    open->missing = !QFileInfo(open->folder).isDir();
    // A record kept in storage of its own (a page's) is the file from here on, as the storage
    // holds it now.
    if (!open->missing) {
        if (const auto error = storage::load(target.absoluteFilePath().toStdString()))
            reasons::cannotRead({SystemError::Cause::Other, *error});
    }
    return std::unique_ptr<Folder>(new Folder(std::move(open)));
}

const std::string& Folder::name() const
{
    return m_open->nameBytes;
}

const std::string& Folder::path() const
{
    return m_open->folderShown;
}

bool Folder::missing() const
{
    return m_open->missing;
}

std::optional<Entry> Folder::entry(const std::string& name) const
{
    const QFileInfo info(m_open->pathOf(name));
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    return Entry {kindOf(info), info.size(), 1, true};
}

bool Folder::heldByAnotherProgram(const std::string& name) const
{
    return portable::isHeldOpen(m_open->pathOf(name));
}

std::optional<Holder> Folder::lock()
{
    auto taken = portable::Lock::take(m_open->pathOf(name()));
    if (auto* holder = std::get_if<Holder>(&taken))
        return *holder;
    m_open->lock = std::move(std::get<std::unique_ptr<portable::Lock>>(taken));
    return std::nullopt;
}

std::optional<Snapshot> Folder::read(std::size_t limit) const
{
    const QFileInfo info(m_open->pathOf(name()));
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile())
        reasons::notAPlainFile(info.isDir() ? Entry::Kind::Folder : Entry::Kind::Other);
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        reasons::cannotRead(errorOf(file));
    const QByteArray bytes = file.read(qint64(limit));
    if (file.error() != QFileDevice::NoError)
        reasons::cannotRead(errorOf(file));
    Snapshot snapshot;
    snapshot.bytes = bytes.toStdString();
    snapshot.truncated = snapshot.bytes.size() == limit;
    snapshot.size = info.size();
    snapshot.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    snapshot.mode = std::uint32_t(info.permissions());
    return snapshot;
}

void Folder::checkWritable() const
{
    if (!QFileInfo(m_open->pathOf(name())).isWritable())
        reasons::readOnly(std::nullopt);
}

void Folder::create(const std::string& name, std::string_view bytes, const Snapshot& keepOf) const
{
    QFile file(m_open->pathOf(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        reasons::newFileCannotBeMade(path(), errorOf(file));
    try {
        // A short write or a failed flush must not reach the rename, which would then put an
        // incomplete file in place of the record.
        if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())
            || !portable::syncToDisk(file))
            reasons::cannotBeWritten(errorOf(file));
        if (keepOf.mode != 0 && !file.setPermissions(QFileDevice::Permissions(keepOf.mode)))
            reasons::modeCannotBeKept(errorOf(file));
        file.close();
        if (file.error() != QFileDevice::NoError)
            reasons::cannotBeWritten(errorOf(file));
    } catch (...) {
        file.remove();
        throw;
    }
}

Renamed Folder::rename(const std::string& from, const std::string& to) const
{
    Renamed renamed = portable::renameFile(m_open->pathOf(from), m_open->pathOf(to));
    // In its place, the new record is the one that storage of its own keeps too.
    if (renamed.outcome == Renamed::Outcome::Done && to == name()) {
        if (const auto error = storage::persist(m_open->pathOf(to).toStdString()))
            return {Renamed::Outcome::Failed, {SystemError::Cause::Other, *error}};
    }
    return renamed;
}

void Folder::remove(const std::string& name) const noexcept
{
    QFile::remove(m_open->pathOf(name));
}

std::optional<std::string> Folder::peek(const std::string& name, std::size_t most) const
{
    QFile file(m_open->pathOf(name));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(qint64(most)).toStdString();
}

std::vector<std::string> Folder::names() const
{
    std::vector<std::string> all;
    const QStringList entries
        = QDir(m_open->folder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        all.push_back(entry.toStdString());
    return all;
}

void Folder::sync() const noexcept { }

std::string randomDigits(std::size_t count)
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string made(count, '0');
    for (char& c : made)
        c = digits[QRandomGenerator::system()->bounded(int(digits.size()))];
    return made;
}

} // namespace nimbrel::files::system

namespace nimbrel::files {

Location locate(const std::string& path)
{
    const QFileInfo info(system::toQt(path));
    // A current folder that has gone has no path any more (only Unix lets it go).
    const QString current = QDir::currentPath();
    const bool deleted = info.isRelative() && (current.isEmpty() || !QFileInfo::exists(current));
    if (deleted && current.isEmpty())
        return {{}, info.fileName().toStdString(), true};
    return {system::native(info.absolutePath()), info.fileName().toStdString(), deleted};
}

} // namespace nimbrel::files
