/*
 * Turns the service's notification records, channel read states and mention counts into the
 * client's forms. `NotificationItem::fromRaw` maps the raw kind through `clientKind` and reads ids
 * and names through `present`, so empty text and missing text look the same to callers. Mention
 * counts arrive in several shapes, and `normaliseTagCounts` reduces them to one hash, with
 * `addCount` as the single gate for each entry. Malformed input gives defaults or dropped entries.
 */
#include "NotificationItem.h"

#include "Json.h"

#include <QJsonArray>

namespace nivola::client {

namespace {

// Blank ids and names read as none, so that a view's fallbacks apply.
std::optional<QString> present(const QJsonObject& object, QLatin1StringView key)
{
    // Only a string of length zero is turned into none; nothing is trimmed, so text made of spaces
    // is kept.
    const auto value = json::optionalText(object, key);
    return value && !value->isEmpty() ? value : std::nullopt;
}

// Adds one count if it is usable. A repeated channel id overwrites the earlier count, so the last
// usable entry wins and counts are not summed.
void addCount(QHash<QString, int>& counts, const QString& channelId, const QJsonValue& count)
{
    if (channelId.isEmpty() || !count.isDouble())
        return;
    const double number = count.toDouble();
    // The bounds are tested before the cast, because converting a double outside the range of
    // `int` is undefined. Fractions are cut after the test: 2.9 is stored as 2, while 0.5 is
    // dropped.
    if (number >= 1 && number < 1e9)
        counts.insert(channelId, static_cast<int>(number));
}

} // namespace

ChannelReadState ChannelReadState::fromJson(const QJsonObject& object)
{
    ChannelReadState state;
    state.channelId = json::text(object, QLatin1StringView("channelId"));
    // Brings the 64-bit value into a range that fits `int` before narrowing it: -3 becomes 0, and
    // 5000000000 becomes 1073741824 (1 << 30).
    state.unreadCount = static_cast<int>(
        std::clamp<qint64>(json::integer(object, QLatin1StringView("unreadCount")), 0, 1 << 30));
    state.firstUnreadAt = present(object, QLatin1StringView("firstUnreadAt"));
    state.firstUnreadMessageId = present(object, QLatin1StringView("firstUnreadMessageId"));
    state.lastReadAt = present(object, QLatin1StringView("lastReadAt"));
    state.lastReadMessageId = present(object, QLatin1StringView("lastReadMessageId"));
    return state;
}

// Several raw kinds share one client kind; "user_tagged" and "role_tagged" both give "channelTag".
// The mapping cannot be reversed, so `fromRaw` keeps the raw kind beside it.
QString NotificationItem::clientKind(const QString& rawType)
{
    static const QHash<QString, QString> kinds{
        {QStringLiteral("user_tagged"), QStringLiteral("channelTag")},
        {QStringLiteral("role_tagged"), QStringLiteral("channelTag")},
        {QStringLiteral("reply_received"), QStringLiteral("reply")},
        {QStringLiteral("message_reacted"), QStringLiteral("reaction")},
        {QStringLiteral("conversation_message_reacted"), QStringLiteral("reaction")},
        {QStringLiteral("friend_request_received"), QStringLiteral("friendRequest")},
        {QStringLiteral("friend_request_accepted"), QStringLiteral("friendAccepted")},
        {QStringLiteral("conversation_message_received"), QStringLiteral("conversation")},
        {QStringLiteral("conversation_member_added"), QStringLiteral("conversation")},
        {QStringLiteral("conversation_voice_ping"), QStringLiteral("conversationVoicePing")},
    };
    // The match is exact, and a kind not in the table, an empty one included, takes this fallback,
    // so a new service kind still yields an item.
    return kinds.value(rawType, QStringLiteral("system"));
}

NotificationItem NotificationItem::fromRaw(const QJsonObject& raw)
{
    NotificationItem item;
    item.id = json::text(raw, QLatin1StringView("id"));
    item.rawType = json::text(raw, QLatin1StringView("type"));
    // Derived from `rawType`, so that has to be set first.
    item.type = clientKind(item.rawType);
    item.friendshipId = present(raw, QLatin1StringView("friendshipId"));
    item.serverId = present(raw, QLatin1StringView("serverId"));
    item.serverName = present(raw, QLatin1StringView("serverName"));
    item.channelId = present(raw, QLatin1StringView("channelId"));
    item.channelName = present(raw, QLatin1StringView("channelName"));
    item.messageId = present(raw, QLatin1StringView("messageId"));
    item.conversationId = present(raw, QLatin1StringView("conversationId"));
    item.conversationName = present(raw, QLatin1StringView("conversationName"));
    item.conversationMessageId = present(raw, QLatin1StringView("conversationMessageId"));
    // Without an actor object, the three actor fields stay none.
    const QJsonValue actor = raw.value(QLatin1StringView("actor"));
    if (actor.isObject()) {
        const QJsonObject who = actor.toObject();
        item.actorId = present(who, QLatin1StringView("userId"));
        item.actorDisplayName = present(who, QLatin1StringView("displayName"));
        item.actorAvatarUrl = present(who, QLatin1StringView("avatarUrl"));
    }
    // Title and body are read without `present`, so an empty string from the service stays
    // distinct from an absent one.
    item.title = json::optionalText(raw, QLatin1StringView("title"));
    item.body = json::optionalText(raw, QLatin1StringView("body"));
    // A copy taken at this moment: it must follow the line that reads the body, and later changes
    // to `body` do not reach it.
    item.preview = item.body;
    item.isRead = json::boolean(raw, QLatin1StringView("isRead"));
    item.createdAt = json::text(raw, QLatin1StringView("createdAt"));
    item.readAt = present(raw, QLatin1StringView("readAt"));
    return item;
}

QHash<QString, int> normaliseTagCounts(const QJsonValue& value)
{
    QHash<QString, int> counts;
    if (value.isArray()) {
        for (const QJsonValue& entry : value.toArray()) {
            // `toObject` gives an empty object for an entry of another type; its `channelId` is
            // then Undefined and the entry is skipped by the string test.
            const QJsonObject object = entry.toObject();
            const QJsonValue channelId = object.value(QLatin1StringView("channelId"));
            if (channelId.isString())
                addCount(counts, channelId.toString(), object.value(QLatin1StringView("count")));
        }
        return counts;
    }
    // Null, Undefined, numbers and strings end here with an empty hash.
    if (!value.isObject())
        return counts;
    const QJsonObject object = value.toObject();
    // Tested before the plain map, where this key would be taken for a channel id. The inner value
    // may be a list or a map, so it goes through the same function: `{"channelTagCounts": {"c1":
    // 3}}` gives c1 → 3. When the key is present, its siblings are ignored.
    if (object.contains(QLatin1StringView("channelTagCounts")))
        return normaliseTagCounts(object.value(QLatin1StringView("channelTagCounts")));
    // A plain map has channel ids as keys, so `{"c1": 2, "c2": 0}` gives only c1 → 2.
    for (auto it = object.begin(); it != object.end(); ++it)
        addCount(counts, it.key(), it.value());
    return counts;
}

// 99 gives "99" and 100 gives "99+". Zero gives "0", so hiding an empty badge is up to the caller.
QString badgeText(int count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

} // namespace nivola::client
