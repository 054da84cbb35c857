/*
 * Maps a role to and from JSON, with fromJson and toJson sharing the same eight keys, so that what
 * one writes the other can read.
 */
#include "RoleInfo.h"

#include "Json.h"

namespace nivola::client {

RoleInfo RoleInfo::fromJson(const QJsonObject& object)
{
    RoleInfo role;
    role.id = json::text(object, QLatin1StringView("id"));
    role.name = json::text(object, QLatin1StringView("name"));
    role.colorHex = json::optionalText(object, QLatin1StringView("colorHex"));
    role.position = json::integer(object, QLatin1StringView("position"));
    // toJson writes this list in the order it is held, and the defaulted operator== compares order
    // as well: the same permissions in another order make an unequal role.
    role.permissions = json::textList(object, QLatin1StringView("permissions"));
    role.displaySeparately = json::boolean(object, QLatin1StringView("displaySeparately"));
    role.mentionable = json::boolean(object, QLatin1StringView("mentionable"));
    role.isSystemDefault = json::boolean(object, QLatin1StringView("isSystemDefault"));
    return role;
}

QJsonObject RoleInfo::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"name", name},
        {"colorHex", json::orNull(colorHex)},
        {"position", position},
        {"permissions", QJsonArray::fromStringList(permissions)},
        {"displaySeparately", displaySeparately},
        {"mentionable", mentionable},
        {"isSystemDefault", isSystemDefault},
    };
}

} // namespace nivola::client
