/*
 * Converts conversations, their members and the preview of their last message between JSON and
 * records. `ConversationSummary::fromJson` drives the parsing: it reads the members as a list,
 * drops those without an id, and hands the preview object to `ConversationLastMessage::fromJson`.
 * Member presence is narrowed to a fixed set of words on the way in, so a parsed member holds one
 * of them. The `toJson` methods nest the same way and write null for empty optionals.
 */
#include "ConversationSummary.h"

#include "Json.h"

#include <QJsonArray>

namespace nivola::client {

// The comparison is exact and case-sensitive: "idle" stays "idle", while "Idle", an empty string
// or a new word becomes "offline".
QString normalizedPresence(const QString& status)
{
    // Built once, on the first call, and only read afterwards. A new presence word has to be added
    // here, or members with it show as offline.
    static const QStringList known{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                                   QStringLiteral("offline")};
    return known.contains(status) ? status : QStringLiteral("offline");
}

ConversationMember ConversationMember::fromJson(const QJsonObject& object)
{
    ConversationMember member;
    member.userId = json::text(object, QLatin1StringView("userId"));
    member.username = json::text(object, QLatin1StringView("username"));
    member.displayName = json::text(object, QLatin1StringView("displayName"));
    member.avatarUrl = json::optionalText(object, QLatin1StringView("avatarUrl"));
    // A missing or non-string status first reads as an empty string, which `normalizedPresence`
    // then turns into "offline".
    member.status = normalizedPresence(json::text(object, QLatin1StringView("status")));
    member.isOwner = json::boolean(object, QLatin1StringView("isOwner"));
    return member;
}

QJsonObject ConversationMember::toJson() const
{
    return QJsonObject{
        {"userId", userId},           {"username", username},
        {"displayName", displayName}, {"avatarUrl", json::orNull(avatarUrl)},
        {"status", status},           {"isOwner", isOwner},
    };
}

// All fields fall back separately, so a preview that lacks its author still keeps its content.
ConversationLastMessage ConversationLastMessage::fromJson(const QJsonObject& object)
{
    ConversationLastMessage preview;
    preview.authorId = json::text(object, QLatin1StringView("authorId"));
    preview.authorDisplayName = json::text(object, QLatin1StringView("authorDisplayName"));
    preview.authorAvatarUrl = json::optionalText(object, QLatin1StringView("authorAvatarUrl"));
    preview.authorUsername = json::text(object, QLatin1StringView("authorUsername"));
    preview.content = json::text(object, QLatin1StringView("content"));
    return preview;
}

QJsonObject ConversationLastMessage::toJson() const
{
    return QJsonObject{
        {"authorId", authorId},
        {"authorDisplayName", authorDisplayName},
        {"authorAvatarUrl", json::orNull(authorAvatarUrl)},
        {"authorUsername", authorUsername},
        {"content", content},
    };
}

// Does not refuse a summary without an id. `json::list` drops such a record through `isUsable()`;
// a caller that parses a single object has to ask `isUsable()` itself.
ConversationSummary ConversationSummary::fromJson(const QJsonObject& object)
{
    ConversationSummary summary;
    summary.id = json::text(object, QLatin1StringView("id"));
    summary.type = json::text(object, QLatin1StringView("type"));
    summary.name = json::optionalText(object, QLatin1StringView("name"));
    // A member without a user id cannot be told apart from the others.
    for (const ConversationMember& member :
         json::list<ConversationMember>(object.value(QLatin1StringView("members")))) {
        // `ConversationMember` has no `isUsable()`, so `json::list` passes blank ids through and
        // the test has to stand here. With three members sent and one lacking `userId`, two are
        // kept, in the order sent.
        if (!member.userId.isEmpty())
            summary.members.append(member);
    }
    // A null, absent or mistyped preview leaves `lastMessage` empty. `lastMessageAt` is read
    // independently, so one can be set without the other.
    const QJsonValue preview = object.value(QLatin1StringView("lastMessage"));
    if (preview.isObject())
        summary.lastMessage = ConversationLastMessage::fromJson(preview.toObject());
    summary.lastMessageAt = json::optionalText(object, QLatin1StringView("lastMessageAt"));
    summary.updatedAt = json::text(object, QLatin1StringView("updatedAt"));
    return summary;
}

QJsonObject ConversationSummary::toJson() const
{
    QJsonArray memberArray;
    // Appends in list order, so the order of members survives being written and read again.
    for (const ConversationMember& member : members)
        memberArray.append(member.toJson());
    return QJsonObject{
        {"id", id},
        {"type", type},
        {"name", json::orNull(name)},
        {"members", memberArray},
        {"lastMessage", lastMessage ? QJsonValue(lastMessage->toJson()) : QJsonValue(QJsonValue::Null)},
        {"lastMessageAt", json::orNull(lastMessageAt)},
        {"updatedAt", updatedAt},
    };
}

} // namespace nivola::client
