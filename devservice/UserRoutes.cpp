#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Storage.h"
#include "Users.h"

namespace nivola::devservice {

namespace {

constexpr qint64 kMaxAvatarBytes = 8 << 20;
const QStringList kImageTypes{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                              QStringLiteral("image/webp")};
const QStringList kPresences{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                             QStringLiteral("offline")};

Response invalid(const QString& field, const QString& message, const QJsonObject& extra = {})
{
    QJsonObject metadata = extra;
    metadata.insert(QStringLiteral("field"), field);
    return Response::error(400, QStringLiteral("users.profile_invalid"), message, metadata);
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
    if (!clearFlag.isEmpty() && body.contains(clearFlag)) {
        if (!body.value(clearFlag).isBool())
            return invalid(clearFlag, QStringLiteral("%1 must be true or false.").arg(clearFlag));
        if (body.value(clearFlag).toBool()) {
            changes.insert(column, QVariant(QMetaType::fromType<QString>()));
            return std::nullopt;
        }
    }
    if (!body.contains(field) || body.value(field).isNull())
        return std::nullopt;
    if (!body.value(field).isString())
        return invalid(field, QStringLiteral("%1 must be text.").arg(field));
    const QString value = body.value(field).toString().trimmed();
    if (value.size() > maxLength)
        return invalid(field, QStringLiteral("%1 must be at most %2 characters.").arg(field).arg(maxLength),
                       {{"maxLength", maxLength}});
    changes.insert(column, value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value));
    return std::nullopt;
}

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

    // Column names come from the fixed set above, never from the request.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        service.db().exec(QStringLiteral("UPDATE users SET %1 = ? WHERE id = ?").arg(it.key()),
                          {it.value(), request.userId});
    return userAnswer(service, request.userId);
}

Response avatarUploadSession(Service& service, Request& request)
{
    const QString fileName = request.json.value("fileName").toString();
    const QString contentType = request.json.value("contentType").toString();
    const double size = request.json.value("size").toDouble(-1);
    if (fileName.trimmed().isEmpty() || !kImageTypes.contains(contentType) || size <= 0)
        return Response::error(400, QStringLiteral("moderation.server_media_invalid"),
                               QStringLiteral("Avatars must be PNG, JPEG or WebP images."));
    const auto target = service.storage().createUploadTarget(
        request.origin, QStringLiteral("avatars/") + request.userId, fileName, contentType, kMaxAvatarBytes);
    return Response::json(target.toJson());
}

Response completeAvatar(Service& service, Request& request)
{
    const QString key = request.json.value("objectKey").toString();
    const auto object = service.storage().find(key);
    if (!object || !key.startsWith(QStringLiteral("avatars/") + request.userId + QLatin1Char('/')) ||
        !kImageTypes.contains(object->contentType))
        return Response::error(400, QStringLiteral("moderation.server_media_invalid"),
                               QStringLiteral("The uploaded avatar could not be used."));
    service.db().exec(QStringLiteral("UPDATE users SET avatar_url = ?, avatar_key = ? WHERE id = ?"),
                      {service.storage().publicUrl(request.origin, key), key, request.userId});
    return userAnswer(service, request.userId);
}

Response deleteAvatar(Service& service, Request& request)
{
    service.db().exec(QStringLiteral("UPDATE users SET avatar_url = NULL, avatar_key = NULL WHERE id = ?"),
                      {request.userId});
    return userAnswer(service, request.userId);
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
