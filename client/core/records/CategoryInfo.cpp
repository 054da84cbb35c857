/*
 * Converts a category record from and to its JSON object, with the same four keys both ways.
 */
#include "CategoryInfo.h"

#include "Json.h"

namespace nivola::client {

CategoryInfo CategoryInfo::fromJson(const QJsonObject& object)
{
    CategoryInfo category;
    category.id = json::text(object, QLatin1StringView("id"));
    category.serverId = json::text(object, QLatin1StringView("serverId"));
    category.name = json::text(object, QLatin1StringView("name"));
    category.position = json::integer(object, QLatin1StringView("position"));
    return category;
}

// A field added to the struct needs an entry here and in fromJson, or it is lost on the way
// through JSON.
QJsonObject CategoryInfo::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"serverId", serverId},
        {"name", name},
        {"position", position},
    };
}

} // namespace nivola::client
