#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// A server role; a greater position ranks higher.
struct RoleInfo
{
    QString id;
    QString name;
    std::optional<QString> colorHex; // "#RRGGBB"; none draws the neutral role colour
    qint64 position = 0;
    QStringList permissions;
    bool displaySeparately = false;
    bool mentionable = false;
    bool isSystemDefault = false; // "@everyone", held implicitly by every member

    [[nodiscard]] static RoleInfo fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const RoleInfo&) const = default;
};

} // namespace nivola::client
