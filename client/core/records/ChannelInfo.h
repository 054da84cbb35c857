#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// A text or voice channel with the signed-in user's permissions in it.
struct ChannelInfo
{
    QString id;
    QString serverId;
    std::optional<QString> categoryId; // none: top level
    QString name;
    // "text" or "voice". Anything else, including a missing kind, is kept as sent (empty when
    // missing) so that a channel we cannot classify is never opened as a timeline or a room.
    QString type;
    qint64 position = 0;
    std::optional<QString> topic;
    qint64 slowmodeSeconds = 0;
    QStringList effectivePermissions;
    // Optional on the wire; absent and empty mean the same to every check that reads it.
    QStringList currentUserPermissions;

    [[nodiscard]] bool isText() const { return type == QLatin1StringView("text"); }
    [[nodiscard]] bool isVoice() const { return type == QLatin1StringView("voice"); }

    [[nodiscard]] static ChannelInfo fromJson(const QJsonObject& object);
    // A channel without an id cannot be addressed; lists skip it.
    [[nodiscard]] bool isUsable() const { return !id.isEmpty(); }
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const ChannelInfo&) const = default;
};

} // namespace nivola::client
