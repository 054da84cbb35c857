#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// One permission rule of a channel or category.
struct PermissionOverride
{
    QString id;
    // "Everyone", "Role" or "Member". A missing kind stays empty rather than defaulting to
    // "Everyone", so a malformed rule can never widen to every member.
    QString targetType;
    std::optional<QString> targetRoleId;
    std::optional<QString> targetUserId;
    QStringList allowPermissions;
    QStringList denyPermissions;

    [[nodiscard]] static PermissionOverride fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PermissionOverride&) const = default;
};

} // namespace nivola::client
