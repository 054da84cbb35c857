/*
 * Maps a bot command and its nested arguments to and from JSON, each type handling its own keys
 * and the command delegating its options to ServerCommandOption.
 */
#include "ServerCommand.h"

#include "ImageUrl.h"
#include "Json.h"

namespace nivola::client {

ServerCommandOption ServerCommandOption::fromJson(const QJsonObject& object)
{
    ServerCommandOption option;
    option.name = json::text(object, QLatin1StringView("name"));
    option.required = json::boolean(object, QLatin1StringView("required"));
    return option;
}

QJsonObject ServerCommandOption::toJson() const
{
    return QJsonObject{
        {"name", name},
        {"required", required},
    };
}

ServerCommand ServerCommand::fromJson(const QJsonObject& object)
{
    ServerCommand command;
    command.id = json::text(object, QLatin1StringView("id"));
    command.name = json::text(object, QLatin1StringView("name"));
    command.description = json::text(object, QLatin1StringView("description"));
    // The raw value is passed on rather than an array, so the list helper also decides what a
    // missing "options" key gives.
    command.options = json::list<ServerCommandOption>(object.value(QLatin1StringView("options")));
    command.botDisplayName = json::text(object, QLatin1StringView("botDisplayName"));
    command.botAvatarUrl = json::imageUrl(object, QLatin1StringView("botAvatarUrl"));
    return command;
}

QJsonObject ServerCommand::toJson() const
{
    // Qt has no conversion from a list of these structs to JSON, so each option is written by its
    // own toJson. Appending in list order matters, as that is the order the arguments are typed.
    QJsonArray array;
    for (const ServerCommandOption& option : options)
        array.append(option.toJson());
    return QJsonObject{
        {"id", id},
        {"name", name},
        {"description", description},
        {"options", array},
        {"botDisplayName", botDisplayName},
        {"botAvatarUrl", json::orNull(botAvatarUrl)},
    };
}

} // namespace nivola::client
