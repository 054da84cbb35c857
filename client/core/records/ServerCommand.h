#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nivola::client {

// One argument of a bot command, in the order it is typed.
struct ServerCommandOption
{
    QString name;
    bool required = false;

    [[nodiscard]] static ServerCommandOption fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ServerCommandOption&) const = default;
};

// A bot command offered in a server, typed as "/" followed by its name.
struct ServerCommand
{
    QString id;
    QString name;
    QString description;
    QList<ServerCommandOption> options;
    QString botDisplayName;
    std::optional<QString> botAvatarUrl;

    [[nodiscard]] static ServerCommand fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ServerCommand&) const = default;
};

} // namespace nivola::client
