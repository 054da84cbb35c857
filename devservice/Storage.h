#pragma once

#include "Http.h"

#include <QJsonObject>
#include <QString>

namespace nivola::devservice {

class Database;

// Object storage behind presigned POST forms and signed download URLs, kept in a folder (the
// storage area) with an index in the database.
class Storage
{
public:
    struct UploadTarget
    {
        QString uploadUrl;
        QJsonObject fields;
        QString objectKey;
        QString publicUrl;

        [[nodiscard]] QJsonObject toJson() const;
    };

    Storage(Database& db, QString areaPath, QByteArray secret);

    // A form that lets one file of at most `maxBytes` be stored under a fresh key below `prefix`.
    [[nodiscard]] UploadTarget createUploadTarget(const QString& origin, const QString& prefix,
                                                  const QString& fileName, const QString& contentType,
                                                  qint64 maxBytes, qint64 lifetimeSeconds = 15 * 60) const;
    [[nodiscard]] Response acceptUpload(const Request& request);

    [[nodiscard]] QString signedUrl(const QString& origin, const QString& key, qint64 lifetimeSeconds) const;
    [[nodiscard]] Response serveSigned(const Request& request) const;
    // Objects under public prefixes (avatars, icons, backgrounds, emojis) need no signature.
    [[nodiscard]] Response servePublic(const Request& request) const;
    [[nodiscard]] QString publicUrl(const QString& origin, const QString& key) const;

    struct StoredObject
    {
        QString key;
        QString contentType;
        qint64 size = 0;
    };
    [[nodiscard]] std::optional<StoredObject> find(const QString& key) const;

    [[nodiscard]] bool areaExists() const;
    void removeArea();

private:
    [[nodiscard]] QString filePathFor(const QString& key) const;
    [[nodiscard]] Response serve(const QString& key) const;

    Database& m_db;
    QString m_area;
    QByteArray m_secret;
};

} // namespace nivola::devservice
