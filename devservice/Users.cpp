/*
 * Small helpers around the user record: they make ids and timestamps as text, read a record by its
 * id, and turn it into the JSON its owner gets. findUser() supplies the row from which
 * currentUserJson() picks its fields.
 */
#include "Users.h"

#include <QDateTime>
#include <QUuid>

namespace nivola::devservice {

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

namespace {
QJsonValue textOrNull(const QVariant& value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}
} // namespace

// The fields are listed one by one although findUser() reads all columns, so a new column reaches
// the client only once it is added here.
QJsonObject currentUserJson(const Row& user)
{
    return QJsonObject{
        {"id", user.value("id").toString()},
        {"username", user.value("username").toString()},
        {"displayName", user.value("display_name").toString()},
        {"email", user.value("email").toString()},
        {"avatarUrl", textOrNull(user.value("avatar_url"))},
        {"bannerUrl", textOrNull(user.value("banner_url"))},
        {"aboutMe", textOrNull(user.value("about_me"))},
        {"pronouns", textOrNull(user.value("pronouns"))},
        {"status", user.value("status").toString()},
        {"isPlatformAdmin", user.value("is_platform_admin").toBool()},
        {"allowDirectMessagesFromNonFriends", user.value("allow_dms_from_non_friends").toBool()},
    };
}

std::optional<Row> findUser(Database& db, const QString& userId)
{
    return db.one(QStringLiteral("SELECT * FROM users WHERE id = ?"), {userId});
}

} // namespace nivola::devservice
