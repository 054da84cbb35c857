/*
 * Reads and writes the signed-in user as JSON and applies partial updates to it. An update goes
 * through both directions: `merged` serialises the current user, overlays the patch and parses the
 * result, so a patched value passes the same checks as a fresh one. A new field therefore has to
 * be added to both `fromJson` and `toJson`, or each merge resets it to its default.
 */
#include "CurrentUser.h"

#include "ImageUrl.h"
#include "Json.h"

namespace nivola::client {

CurrentUser CurrentUser::fromJson(const QJsonObject& object)
{
    CurrentUser user;
    user.id = json::text(object, QLatin1StringView("id"));
    user.username = json::text(object, QLatin1StringView("username"));
    user.displayName = json::text(object, QLatin1StringView("displayName"));
    user.email = json::text(object, QLatin1StringView("email"));
    user.avatarUrl = json::imageUrl(object, QLatin1StringView("avatarUrl"));
    user.bannerUrl = json::imageUrl(object, QLatin1StringView("bannerUrl"));
    user.aboutMe = json::optionalText(object, QLatin1StringView("aboutMe"));
    user.pronouns = json::optionalText(object, QLatin1StringView("pronouns"));
    // Only a missing or non-string status becomes "offline"; any other word is kept as sent,
    // without the narrowing that `normalizedPresence` does for conversation members.
    user.status = json::text(object, QLatin1StringView("status"), QStringLiteral("offline"));
    user.isPlatformAdmin = json::boolean(object, QLatin1StringView("isPlatformAdmin"));
    // The fallback is true, matching the member's default, so an answer without this field does
    // not switch the setting off.
    user.allowDirectMessagesFromNonFriends =
        json::boolean(object, QLatin1StringView("allowDirectMessagesFromNonFriends"), true);
    return user;
}

QJsonObject CurrentUser::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"username", username},
        {"displayName", displayName},
        {"email", email},
        {"avatarUrl", json::orNull(avatarUrl)},
        {"bannerUrl", json::orNull(bannerUrl)},
        {"aboutMe", json::orNull(aboutMe)},
        {"pronouns", json::orNull(pronouns)},
        {"status", status},
        {"isPlatformAdmin", isPlatformAdmin},
        {"allowDirectMessagesFromNonFriends", allowDirectMessagesFromNonFriends},
    };
}

// Returns a new user and leaves this one unchanged. A key that is present counts even when its
// value is null or mistyped: `{"aboutMe": null}` clears the text, and `{"status": 5}` gives
// "offline", not the previous status. `MemberInfo::merged` differs, as it keeps the old value on a
// wrong type.
CurrentUser CurrentUser::merged(const QJsonObject& patch) const
{
    QJsonObject object = toJson();
    // `insert` overwrites an existing key. Keys that `fromJson` does not read are added here too,
    // but are lost in the parse that follows.
    for (auto it = patch.begin(); it != patch.end(); ++it)
        object.insert(it.key(), it.value());
    return fromJson(object);
}

} // namespace nivola::client
