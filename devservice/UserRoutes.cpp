/*
 * Lets signed-in users read and change their own record, and tells other users what became
 * different. Each change goes through changeUser(), which reads the record, applies the change,
 * reads it again and announces the differences, so the handlers only validate input and write
 * columns. An avatar takes two requests: one obtains an upload target, and after the upload
 * another names the stored object and puts its address on the record. The user is always the one
 * of the request, never one named in the body.
 */
#include "Database.h"
#include "Friendships.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Storage.h"
#include "Users.h"
#include "hub/HubServer.h"

#include <QJsonArray>

namespace nivola::devservice {

namespace {

// 8 << 20 is 8388608 bytes, that is 8 MiB.
constexpr qint64 kMaxAvatarBytes = 8 << 20;
const QStringList kImageTypes{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                              QStringLiteral("image/webp")};
const QStringList kPresences{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                             QStringLiteral("offline")};

// `field` is inserted last, so it wins over an entry of the same name in `extra`.
Response invalid(const QString& field, const QString& message, const QJsonObject& extra = {})
{
    QJsonObject metadata = extra;
    metadata.insert(QStringLiteral("field"), field);
    return Response::error(400, QStringLiteral("users.profile_invalid"), message, metadata);
}

// An event about a user to those who show them: everyone in the groups of the servers they are
// in, the people they share a conversation with or have a friendship or request with, and their
// own connections.
void announceUser(Service& service, const QString& userId, const QString& event, const QJsonObject& payload)
{
    QStringList groups;
    for (const Row& row :
         service.db().all(QStringLiteral("SELECT server_id FROM members WHERE user_id = ?"), {userId}))
        groups << HubServer::serverGroup(row.value(QStringLiteral("server_id")).toString());
    // The two queries below can add the same person twice, for example a friend with whom there is
    // also a conversation; the list is passed on without removing such repeats.
    QStringList users{userId};
    for (const Row& row : service.db().all(
             QStringLiteral("SELECT DISTINCT other.user_id FROM conversation_members mine JOIN "
                            "conversation_members other ON other.conversation_id = mine.conversation_id "
                            "WHERE mine.user_id = ? AND other.user_id != ?"),
             {userId, userId}))
        users << row.value(QStringLiteral("user_id")).toString();
    // The CASE picks the other side of the row: with requester A and addressee B it gives B when
    // called for A, and A when called for B.
    for (const Row& row : service.db().all(
             QStringLiteral("SELECT CASE WHEN requester_id = ? THEN addressee_id ELSE requester_id END AS "
                            "user_id FROM friendships WHERE requester_id = ? OR addressee_id = ?"),
             {userId, userId, userId}))
        users << row.value(QStringLiteral("user_id")).toString();
    service.hub().sendToGroupsAndUsers(groups, users, event, QJsonArray{payload});
}

void announceProfile(Service& service, const Row& user)
{
    const QString userId = user.value(QStringLiteral("id")).toString();
    announceUser(service, userId, QStringLiteral("UserProfileUpdated"),
                 {{"userId", userId},
                  {"displayName", user.value(QStringLiteral("display_name")).toString()},
                  {"avatarUrl", user.value(QStringLiteral("avatar_url")).isNull()
                                    ? QJsonValue(QJsonValue::Null)
                                    : QJsonValue(user.value(QStringLiteral("avatar_url")).toString())},
                  {"username", user.value(QStringLiteral("username")).toString()}});
}

// Tells the others what changed between two states of the user's record.
void announceChanges(Service& service, const Row& before, const Row& after)
{
    const QString userId = after.value(QStringLiteral("id")).toString();
    // Presence and profile are separate events: a new status alone sends only the presence, and a
    // request that changes status and name sends both. Changes to other columns, such as about_me
    // or pronouns, are not announced. Writing the value that was already there counts as no
    // change.
    if (before.value(QStringLiteral("status")) != after.value(QStringLiteral("status")))
        announcePresence(service, userId, after.value(QStringLiteral("status")).toString());
    if (before.value(QStringLiteral("display_name")) != after.value(QStringLiteral("display_name")) ||
        before.value(QStringLiteral("avatar_url")) != after.value(QStringLiteral("avatar_url")))
        announceProfile(service, after);
}

// Applies `change` to the user's record, tells the others what it changed, and answers the record.
template <typename Change>
Response changeUser(Service& service, const QString& userId, Change change)
{
    // `userId` must name an existing record, as both lookups are dereferenced without a test. The
    // first read has to come before the change, or there would be nothing left to compare with;
    // the second one gives the stored state that is announced and answered.
    const Row before = *findUser(service.db(), userId);
    change(service.db());
    const Row after = *findUser(service.db(), userId);
    announceChanges(service, before, after);
    return Response::json(currentUserJson(after));
}

Response userAnswer(Service& service, const QString& userId)
{
    return Response::json(currentUserJson(*findUser(service.db(), userId)));
}

Response getMe(Service& service, Request& request)
{
    return userAnswer(service, request.userId);
}

// An optional text field: absent leaves it, `clearX: true` or an empty text empties it.
std::optional<Response> takeText(const QJsonObject& body, const QString& field, const QString& clearFlag,
                                 int maxLength, QVariantMap& changes, const QString& column)
{
    // A clear flag of true wins over a text sent along with it; false falls through to the text
    // field as if the flag were absent.
    if (!clearFlag.isEmpty() && body.contains(clearFlag)) {
        if (!body.value(clearFlag).isBool())
            return invalid(clearFlag, QStringLiteral("%1 must be true or false.").arg(clearFlag));
        if (body.value(clearFlag).toBool()) {
            // The null value stands for "no text"; an empty string would reach the client as ""
            // instead of null in currentUserJson().
            changes.insert(column, QVariant(QMetaType::fromType<QString>()));
            return std::nullopt;
        }
    }
    // JSON null leaves the column as it is, just like an absent field, whereas a text of two
    // spaces is trimmed to nothing below and empties it.
    if (!body.contains(field) || body.value(field).isNull())
        return std::nullopt;
    if (!body.value(field).isString())
        return invalid(field, QStringLiteral("%1 must be text.").arg(field));
    const QString value = body.value(field).toString().trimmed();
    // size() counts UTF-16 code units after trimming, so a character outside the Basic
    // Multilingual Plane counts as two.
    if (value.size() > maxLength)
        return invalid(field, QStringLiteral("%1 must be at most %2 characters.").arg(field).arg(maxLength),
                       {{"maxLength", maxLength}});
    changes.insert(column, value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value));
    return std::nullopt;
}

// Collects the new column values first and writes them only once every field has passed, so a
// request with a good name and a bad status changes nothing. An empty body passes too and simply
// answers the current record. Unlike the optional texts, displayName is refused when it is null or
// blank.
Response patchMe(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    QVariantMap changes;

    if (body.contains("displayName")) {
        if (!body.value("displayName").isString())
            return invalid(QStringLiteral("displayName"), QStringLiteral("displayName must be text."));
        const QString name = body.value("displayName").toString().trimmed();
        if (name.isEmpty() || name.size() > 64)
            return invalid(QStringLiteral("displayName"),
                           QStringLiteral("The display name must be 1 to 64 characters."),
                           {{"maxLength", 64}});
        changes.insert(QStringLiteral("display_name"), name);
    }
    if (auto error = takeText(body, QStringLiteral("aboutMe"), QStringLiteral("clearAboutMe"), 1000, changes,
                              QStringLiteral("about_me")))
        return *error;
    if (auto error = takeText(body, QStringLiteral("pronouns"), QStringLiteral("clearPronouns"), 32, changes,
                              QStringLiteral("pronouns")))
        return *error;
    if (body.contains("status")) {
        // A value that is not text becomes an empty string here and fails the list check below.
        const QString status = body.value("status").toString();
        if (!kPresences.contains(status))
            return invalid(QStringLiteral("status"),
                           QStringLiteral("status must be online, idle, dnd or offline."));
        changes.insert(QStringLiteral("status"), status);
    }
    if (body.contains("allowDirectMessagesFromNonFriends")) {
        if (!body.value("allowDirectMessagesFromNonFriends").isBool())
            return invalid(QStringLiteral("allowDirectMessagesFromNonFriends"),
                           QStringLiteral("allowDirectMessagesFromNonFriends must be true or false."));
        changes.insert(QStringLiteral("allow_dms_from_non_friends"),
                       body.value("allowDirectMessagesFromNonFriends").toBool());
    }

    return changeUser(service, request.userId, [&](Database& db) {
        // Column names come from the fixed set above, never from the request.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            db.exec(QStringLiteral("UPDATE users SET %1 = ? WHERE id = ?").arg(it.key()),
                    {it.value(), request.userId});
    });
}

Response avatarUploadSession(Service& service, Request& request)
{
    const QString fileName = request.json.value("fileName").toString();
    const QString contentType = request.json.value("contentType").toString();
    // A missing or non-numeric size becomes -1 and is refused by the check below.
    const double size = request.json.value("size").toDouble(-1);
    if (fileName.trimmed().isEmpty() || !kImageTypes.contains(contentType) || size <= 0)
        return Response::error(400, QStringLiteral("moderation.server_media_invalid"),
                               QStringLiteral("Avatars must be PNG, JPEG or WebP images."));
    // The prefix holds the user's id, and completeAvatar() later accepts only keys under that same
    // prefix, so the two must be changed together.
    const auto target = service.storage().createUploadTarget(
        request.origin, QStringLiteral("avatars/") + request.userId, fileName, contentType, kMaxAvatarBytes);
    return Response::json(target.toJson());
}

Response completeAvatar(Service& service, Request& request)
{
    const QString key = request.json.value("objectKey").toString();
    const auto object = service.storage().find(key);
    // The slash after the id matters: without it, user `u1` could claim `avatars/u12/a.png`. The
    // content type is checked again, now on the stored object, because the earlier check saw only
    // what the client announced.
    if (!object || !key.startsWith(QStringLiteral("avatars/") + request.userId + QLatin1Char('/')) ||
        !kImageTypes.contains(object->contentType))
        return Response::error(400, QStringLiteral("moderation.server_media_invalid"),
                               QStringLiteral("The uploaded avatar could not be used."));
    const QString url = service.storage().publicUrl(request.origin, key);
    return changeUser(service, request.userId, [&](Database& db) {
        db.exec(QStringLiteral("UPDATE users SET avatar_url = ?, avatar_key = ? WHERE id = ?"),
                {url, key, request.userId});
    });
}

// Only the two columns are emptied here; the stored object is not touched. If there was no avatar
// before, the two reads in changeUser() do not differ and no event goes out.
Response deleteAvatar(Service& service, Request& request)
{
    return changeUser(service, request.userId, [&](Database& db) {
        db.exec(QStringLiteral("UPDATE users SET avatar_url = NULL, avatar_key = NULL WHERE id = ?"),
                {request.userId});
    });
}

} // namespace

void registerUserRoutes(Router& router, Service& service)
{
    router.add("GET", QStringLiteral("/api/users/me"), Access::User, bound(service, getMe));
    router.add("PATCH", QStringLiteral("/api/users/me"), Access::User, bound(service, patchMe));
    router.add("POST", QStringLiteral("/api/users/me/avatar/upload-session"), Access::User,
               bound(service, avatarUploadSession));
    router.add("POST", QStringLiteral("/api/users/me/avatar/complete"), Access::User,
               bound(service, completeAvatar));
    router.add("DELETE", QStringLiteral("/api/users/me/avatar"), Access::User, bound(service, deleteAvatar));
}

} // namespace nivola::devservice
