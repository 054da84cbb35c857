/*
 * Maps a server entry to and from JSON, with both directions sharing the same nine keys, so a
 * field added to one needs its counterpart in the other.
 */
#include "ServerSummary.h"

#include "ImageUrl.h"
#include "Json.h"

namespace nivola::client {

// An entry is returned whatever it contains; a caller that builds a list has to ask isUsable()
// itself to drop one without an id or a name.
ServerSummary ServerSummary::fromJson(const QJsonObject& object)
{
    ServerSummary server;
    server.id = json::text(object, QLatin1StringView("id"));
    server.name = json::text(object, QLatin1StringView("name"));
    server.ownerId = json::text(object, QLatin1StringView("ownerId"));
    server.iconUrl = json::imageUrl(object, QLatin1StringView("iconUrl"));
    server.backgroundUrl = json::imageUrl(object, QLatin1StringView("backgroundUrl"));
    server.vanityCode = json::optionalText(object, QLatin1StringView("vanityCode"));
    server.memberCount = json::integer(object, QLatin1StringView("memberCount"));
    // Kept as text and not parsed, so toJson writes back the very string held here.
    server.createdAt = json::text(object, QLatin1StringView("createdAt"));
    server.currentUserPermissions = json::textList(object, QLatin1StringView("currentUserPermissions"));
    return server;
}

QJsonObject ServerSummary::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"name", name},
        {"ownerId", ownerId},
        {"iconUrl", json::orNull(iconUrl)},
        {"backgroundUrl", json::orNull(backgroundUrl)},
        {"vanityCode", json::orNull(vanityCode)},
        {"memberCount", memberCount},
        {"createdAt", createdAt},
        {"currentUserPermissions", QJsonArray::fromStringList(currentUserPermissions)},
    };
}

} // namespace nivola::client
