#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nivola::client {

// The signed-in user as the service sends it and as it is kept in local storage.
struct CurrentUser
{
    QString id;
    QString username;
    QString displayName;
    QString email;
    std::optional<QString> avatarUrl;
    std::optional<QString> bannerUrl;
    std::optional<QString> aboutMe;
    std::optional<QString> pronouns;
    QString status = QStringLiteral("offline");
    bool isPlatformAdmin = false;
    bool allowDirectMessagesFromNonFriends = true;

    [[nodiscard]] static CurrentUser fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;
    // Fields present in `patch` replace this user's; absent ones stay.
    [[nodiscard]] CurrentUser merged(const QJsonObject& patch) const;

    bool operator==(const CurrentUser&) const = default;
};

} // namespace nivola::client
