/*
 * Converts a channel record from and to its JSON object under the same keys. Reading rejects
 * nothing: a channel without an id still yields a record, and callers check isUsable().
 */
#include "ChannelInfo.h"

#include "Json.h"

namespace nivola::client {

ChannelInfo ChannelInfo::fromJson(const QJsonObject& object)
{
    ChannelInfo channel;
    channel.id = json::text(object, QLatin1StringView("id"));
    channel.serverId = json::text(object, QLatin1StringView("serverId"));
    channel.categoryId = json::optionalText(object, QLatin1StringView("categoryId"));
    channel.name = json::text(object, QLatin1StringView("name"));
    // Copied without checking it against the known kinds; isText() and isVoice() are both false
    // for any other value.
    channel.type = json::text(object, QLatin1StringView("type"));
    channel.position = json::integer(object, QLatin1StringView("position"));
    channel.topic = json::optionalText(object, QLatin1StringView("topic"));
    channel.slowmodeSeconds = json::integer(object, QLatin1StringView("slowmodeSeconds"));
    channel.effectivePermissions = json::textList(object, QLatin1StringView("effectivePermissions"));
    channel.currentUserPermissions = json::textList(object, QLatin1StringView("currentUserPermissions"));
    return channel;
}

// Every field read by fromJson has its entry here, so a new one must be added to both. An empty
// permission list is written as an empty array, not left out.
QJsonObject ChannelInfo::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"serverId", serverId},
        {"categoryId", json::orNull(categoryId)},
        {"name", name},
        {"type", type},
        {"position", position},
        {"topic", json::orNull(topic)},
        {"slowmodeSeconds", slowmodeSeconds},
        {"effectivePermissions", QJsonArray::fromStringList(effectivePermissions)},
        {"currentUserPermissions", QJsonArray::fromStringList(currentUserPermissions)},
    };
}

} // namespace nivola::client
