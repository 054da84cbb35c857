#pragma once

#include <QJsonObject>
#include <QString>

namespace nivola::client {

// A channel category; it shares the server's top-level order with the uncategorised channels.
struct CategoryInfo
{
    QString id;
    QString serverId;
    QString name;
    qint64 position = 0;

    [[nodiscard]] static CategoryInfo fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const CategoryInfo&) const = default;
};

} // namespace nivola::client
