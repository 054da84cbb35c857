/*
 * Maps one permission rule to and from JSON, with fromJson and toJson sharing the same six keys,
 * so a key renamed in one must be renamed in the other.
 */
#include "PermissionOverride.h"

#include "Json.h"

namespace nivola::client {

PermissionOverride PermissionOverride::fromJson(const QJsonObject& object)
{
    PermissionOverride rule;
    rule.id = json::text(object, QLatin1StringView("id"));
    // Nothing here checks that the kind agrees with the two target ids; a rule that contradicts
    // itself is passed on as it was read.
    rule.targetType = json::text(object, QLatin1StringView("targetType"));
    rule.targetRoleId = json::optionalText(object, QLatin1StringView("targetRoleId"));
    rule.targetUserId = json::optionalText(object, QLatin1StringView("targetUserId"));
    rule.allowPermissions = json::textList(object, QLatin1StringView("allowPermissions"));
    rule.denyPermissions = json::textList(object, QLatin1StringView("denyPermissions"));
    return rule;
}

QJsonObject PermissionOverride::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"targetType", targetType},
        {"targetRoleId", json::orNull(targetRoleId)},
        {"targetUserId", json::orNull(targetUserId)},
        {"allowPermissions", QJsonArray::fromStringList(allowPermissions)},
        {"denyPermissions", QJsonArray::fromStringList(denyPermissions)},
    };
}

} // namespace nivola::client
