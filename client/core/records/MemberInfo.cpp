/*
 * Converts server members and directory pages between JSON and records, and applies partial
 * updates to a member. Whole records go through the `json` helpers, where a bad field takes its
 * default; updates go through the patch helpers below, where a bad field leaves the old value
 * alone. `merged` works on a copy, field by field, so a new patchable field needs its own line
 * there as well as in `fromJson` and `toJson`.
 */
#include "MemberInfo.h"

#include "ImageUrl.h"
#include "Json.h"

namespace nivola::client {

namespace {

// An absent key reads as Undefined, which is not a string, so the field stays. Null leaves it too,
// because a plain text field has no "none" state.
void patchText(const QJsonObject& patch, QLatin1StringView key, QString& field)
{
    const QJsonValue value = patch.value(key);
    if (value.isString())
        field = value.toString();
}

// null is a real value here: it clears the field (a removed avatar, a lifted time-out).
void patchOptionalText(const QJsonObject& patch, QLatin1StringView key, std::optional<QString>& field)
{
    // Three outcomes depend on this value: a string sets the field, null clears it, and Undefined
    // (key absent) or another type leaves it. Undefined does not count as null in Qt, which is
    // what keeps an absent key from clearing anything.
    const QJsonValue value = patch.value(key);
    if (value.isString())
        field = value.toString();
    else if (value.isNull())
        field = std::nullopt;
}

// Only a real JSON boolean is taken; 0, 1, "true" and null leave the flag as it was.
void patchBoolean(const QJsonObject& patch, QLatin1StringView key, bool& field)
{
    const QJsonValue value = patch.value(key);
    if (value.isBool())
        field = value.toBool();
}

// Replaces the whole list and does not add to it. An empty array therefore clears the list, and
// `["a", 7, "b"]` gives a and b.
void patchTextList(const QJsonObject& patch, QLatin1StringView key, QStringList& field)
{
    // The array test has to come first: `json::textList` gives an empty list for an absent or
    // mistyped key, which would wipe the roles on each patch that does not mention them.
    if (patch.value(key).isArray())
        field = json::textList(patch, key);
}

} // namespace

// Suits a complete record only. Used on a partial one, it would reset the fields left out, which
// is why updates go through `merged`.
MemberInfo MemberInfo::fromJson(const QJsonObject& object)
{
    MemberInfo member;
    member.userId = json::text(object, QLatin1StringView("userId"));
    member.username = json::text(object, QLatin1StringView("username"));
    member.displayName = json::text(object, QLatin1StringView("displayName"));
    member.nickname = json::optionalText(object, QLatin1StringView("nickname"));
    member.avatarUrl = json::imageUrl(object, QLatin1StringView("avatarUrl"));
    member.status = json::text(object, QLatin1StringView("status"), QStringLiteral("offline"));
    member.roleIds = json::textList(object, QLatin1StringView("roleIds"));
    member.isBot = json::boolean(object, QLatin1StringView("isBot"));
    member.isMuted = json::boolean(object, QLatin1StringView("isMuted"));
    member.isTextMuted = json::boolean(object, QLatin1StringView("isTextMuted"));
    member.timedOutUntil = json::optionalText(object, QLatin1StringView("timedOutUntil"));
    // Absent reads as true, the same as the member's default; the other flags fall back to false.
    member.mentionsEnabled = json::boolean(object, QLatin1StringView("mentionsEnabled"), true);
    member.joinedAt = json::text(object, QLatin1StringView("joinedAt"));
    return member;
}

QJsonObject MemberInfo::toJson() const
{
    return QJsonObject{
        {"userId", userId},
        {"username", username},
        {"displayName", displayName},
        {"nickname", json::orNull(nickname)},
        {"avatarUrl", json::orNull(avatarUrl)},
        {"status", status},
        {"roleIds", QJsonArray::fromStringList(roleIds)},
        {"isBot", isBot},
        {"isMuted", isMuted},
        {"isTextMuted", isTextMuted},
        {"timedOutUntil", json::orNull(timedOutUntil)},
        {"mentionsEnabled", mentionsEnabled},
        {"joinedAt", joinedAt},
    };
}

// For example, `{"nickname": null, "status": "idle", "isMuted": 1}` clears the nickname, sets the
// status and leaves `isMuted` alone, as 1 is not a boolean.
MemberInfo MemberInfo::merged(const QJsonObject& patch) const
{
    // Starting from a copy keeps this member unchanged and carries over `userId`, which no line
    // below touches.
    MemberInfo member = *this;
    patchText(patch, QLatin1StringView("username"), member.username);
    patchText(patch, QLatin1StringView("displayName"), member.displayName);
    patchOptionalText(patch, QLatin1StringView("nickname"), member.nickname);
    const QJsonValue avatar = patch.value(QLatin1StringView("avatarUrl"));
    if (avatar.isString() || avatar.isNull())
        member.avatarUrl = json::imageUrl(avatar);
    patchText(patch, QLatin1StringView("status"), member.status);
    patchTextList(patch, QLatin1StringView("roleIds"), member.roleIds);
    patchBoolean(patch, QLatin1StringView("isBot"), member.isBot);
    patchBoolean(patch, QLatin1StringView("isMuted"), member.isMuted);
    patchBoolean(patch, QLatin1StringView("isTextMuted"), member.isTextMuted);
    patchOptionalText(patch, QLatin1StringView("timedOutUntil"), member.timedOutUntil);
    patchBoolean(patch, QLatin1StringView("mentionsEnabled"), member.mentionsEnabled);
    patchText(patch, QLatin1StringView("joinedAt"), member.joinedAt);
    return member;
}

MemberDirectoryPage MemberDirectoryPage::fromJson(const QJsonObject& object)
{
    MemberDirectoryPage page;
    // `MemberInfo` has no `isUsable()`, so only array elements that are not objects are skipped; a
    // member with an empty `userId` stays in the page.
    page.members = json::list<MemberInfo>(object.value(QLatin1StringView("members")));
    page.nextCursor = json::optionalText(object, QLatin1StringView("nextCursor"));
    return page;
}

// An empty cursor is written as null, which `fromJson` reads as none again, so a last page is
// still recognisable after being stored and reloaded.
QJsonObject MemberDirectoryPage::toJson() const
{
    QJsonArray array;
    for (const MemberInfo& member : members)
        array.append(member.toJson());
    return QJsonObject{
        {"members", array},
        {"nextCursor", json::orNull(nextCursor)},
    };
}

} // namespace nivola::client
