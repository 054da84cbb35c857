/*
 * Keeps a map of texts in memory and mirrors it to one JSON file. The constructor loads the file
 * once; after that, reads are answered from the map alone, and a change that alters the map
 * rewrites the whole file. Read and write failures are logged but not reported to the caller, so
 * after a failed save the map is ahead of the disk.
 */
#include "FileStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcStorage, "storage")

FileStorage::FileStorage(QString path) : m_path(std::move(path))
{
    load();
}

std::optional<QString> FileStorage::value(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

void FileStorage::setValue(const QString& key, const QString& value)
{
    // Storing an equal value again returns here and costs no disk write.
    const auto it = m_entries.constFind(key);
    if (it != m_entries.cend() && *it == value)
        return;
    m_entries.insert(key, value);
    save();
}

void FileStorage::remove(const QString& key)
{
    if (m_entries.remove(key))
        save();
}

void FileStorage::load()
{
    // Runs before the existence check, so leftovers go even when the file itself does not exist.
    removeInterruptedWrites();
    QFile file(m_path);
    // A missing file is an ordinary first start: the map stays empty and no backup is made.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStorage) << "cannot read" << m_path << file.errorString();
        return;
    }
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();

    bool valid = error.error == QJsonParseError::NoError && document.isObject();
    if (valid) {
        const auto object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // One value that is not text rejects the whole file. With {"a":"1","b":2} the entry
            // "a" is already inserted when "b" fails, which is why the map is cleared below.
            if (!it.value().isString()) {
                valid = false;
                break;
            }
            m_entries.insert(it.key(), it.value().toString());
        }
    }
    if (valid)
        return;

    // Keep the unreadable file for inspection instead of overwriting it with the next write.
    m_entries.clear();
    m_corruptBackup = m_path + QStringLiteral(".corrupt-") +
                      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
    if (QFile::rename(m_path, m_corruptBackup))
        qCWarning(lcStorage) << "local storage was unreadable; moved it to" << m_corruptBackup
                             << "and started empty";
    else
        qCWarning(lcStorage) << "local storage was unreadable and could not be moved aside:" << m_path;
}

void FileStorage::removeInterruptedWrites() const
{
    // A write killed midway leaves its temporary copy ("<name>.XXXXXX") beside the file; the
    // file itself is intact, so the copy is only clutter.
    const QFileInfo info(m_path);
    // Exactly six letters or digits may follow the dot: for "a.json" the name "a.json.Xy12Zq"
    // matches, while the longer ".corrupt-" backups do not and stay.
    const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    const QDir dir = info.absoluteDir();
    for (const QString& name :
         dir.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        if (leftover.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

void FileStorage::save() const
{
    // QSaveFile does not create missing directories, so the first save has to.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QJsonObject object;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        object.insert(it.key(), it.value());

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcStorage) << "cannot write" << m_path << file.errorString();
        return;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then fails
    // and leaves the old file in place.
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qCWarning(lcStorage) << "cannot write" << m_path << file.errorString();
}

} // namespace nivola::client
