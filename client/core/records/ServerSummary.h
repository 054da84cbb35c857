#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// A server the signed-in user belongs to, with that user's server-level permissions.
struct ServerSummary
{
    QString id;
    QString name;
    QString ownerId;
    std::optional<QString> iconUrl;
    std::optional<QString> backgroundUrl;
    std::optional<QString> vanityCode;
    qint64 memberCount = 0;
    QString createdAt;
    QStringList currentUserPermissions;

    [[nodiscard]] static ServerSummary fromJson(const QJsonObject& object);
    // An entry without an id or a name cannot be shown or addressed; lists skip it.
    [[nodiscard]] bool isUsable() const { return !id.isEmpty() && !name.trimmed().isEmpty(); }
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ServerSummary&) const = default;
};

} // namespace nivola::client
