/*
 * Converts channel messages, the messages they quote, their pages and their revisions from the
 * service's JSON, and messages and quotes back to JSON. Page parsing hands each array element to
 * `ChannelMessage::fromJson`, which in turn hands a `replyTo` object to
 * `MessageReplyRef::fromJson`. Scalar fields are read through the `json` helpers, so a missing or
 * mistyped field falls back to its default and parsing does not fail. What `toJson` writes can be
 * read back by the matching `fromJson`, so the keys on both sides must stay in step.
 */
#include "ChannelMessage.h"

#include "ImageUrl.h"
#include "Json.h"

namespace nivola::client {

namespace {

// `QJsonObject::value` answers Undefined for an absent key. Folding that, and every other
// non-object, into Null keeps a parsed field equal to the member's default under `operator==`, and
// keeps its key in the output, since inserting Undefined into a `QJsonObject` removes the key.
QJsonValue objectOrNull(const QJsonValue& value)
{
    return value.isObject() ? value : QJsonValue(QJsonValue::Null);
}

} // namespace

// Does not reject anything: an object with no known keys gives a reference with empty texts, no
// avatar and `isDeleted` false.
MessageReplyRef MessageReplyRef::fromJson(const QJsonObject& object)
{
    MessageReplyRef reply;
    reply.id = json::text(object, QLatin1StringView("id"));
    reply.authorId = json::text(object, QLatin1StringView("authorId"));
    reply.authorDisplayName = json::text(object, QLatin1StringView("authorDisplayName"));
    // An address such as "qrc:/a.png" reads as none here, so `toJson` later writes null for it,
    // not the text that was received.
    reply.authorAvatarUrl = json::imageUrl(object, QLatin1StringView("authorAvatarUrl"));
    reply.content = json::text(object, QLatin1StringView("content"));
    reply.isDeleted = json::boolean(object, QLatin1StringView("isDeleted"));
    return reply;
}

QJsonObject MessageReplyRef::toJson() const
{
    QJsonObject object{
        {"authorId", authorId},
        {"authorDisplayName", authorDisplayName},
        {"authorAvatarUrl", json::orNull(authorAvatarUrl)},
        {"content", content},
        {"isDeleted", isDeleted},
    };
    // The id is written only when there is one, so a reference that was read without an id is
    // written without the key too and reads back as the same value.
    if (!id.isEmpty())
        object.insert(QStringLiteral("id"), id);
    return object;
}

// Fills a message from one object without checking that it is complete, so a caller that needs an
// id has to test for it. The optional texts keep "none" apart from an empty string.
ChannelMessage ChannelMessage::fromJson(const QJsonObject& object)
{
    ChannelMessage message;
    message.id = json::text(object, QLatin1StringView("id"));
    // A conversation's message names its place conversationId; both kinds of place are keyed by
    // this one field in the message lists.
    message.channelId = json::text(object, QLatin1StringView("channelId"),
                                   json::text(object, QLatin1StringView("conversationId")));
    message.authorId = json::text(object, QLatin1StringView("authorId"));
    message.authorDisplayName = json::text(object, QLatin1StringView("authorDisplayName"));
    message.authorAvatarUrl = json::imageUrl(object, QLatin1StringView("authorAvatarUrl"));
    message.authorUsername = json::text(object, QLatin1StringView("authorUsername"));
    message.content = json::text(object, QLatin1StringView("content"));
    message.createdAt = json::text(object, QLatin1StringView("createdAt"));
    message.editedAt = json::optionalText(object, QLatin1StringView("editedAt"));
    message.isDeleted = json::boolean(object, QLatin1StringView("isDeleted"));
    message.pinnedAt = json::optionalText(object, QLatin1StringView("pinnedAt"));
    // The object test covers an absent key, null and wrong types at once; in each case `replyTo`
    // stays empty and `toJson` writes it as null.
    const QJsonValue reply = object.value(QLatin1StringView("replyTo"));
    if (reply.isObject())
        message.replyTo = MessageReplyRef::fromJson(reply.toObject());
    // These three values are stored whole, so nested keys this code does not know survive a pass
    // through `fromJson` and `toJson`.
    message.forwardedFrom = objectOrNull(object.value(QLatin1StringView("forwardedFrom")));
    message.linkPreview = objectOrNull(object.value(QLatin1StringView("linkPreview")));
    message.poll = objectOrNull(object.value(QLatin1StringView("poll")));
    // `toArray` gives an empty array when the field is absent or not an array. The elements are
    // not inspected here.
    message.attachments = object.value(QLatin1StringView("attachments")).toArray();
    message.reactions = object.value(QLatin1StringView("reactions")).toArray();
    return message;
}

// Writes all keys each time, with null for an empty optional. The place goes out as `channelId`
// even when it was read from `conversationId`; `fromJson` looks at `channelId` first, so the value
// comes back unchanged.
QJsonObject ChannelMessage::toJson() const
{
    return QJsonObject{
        {"id", id},
        {"channelId", channelId},
        {"authorId", authorId},
        {"authorDisplayName", authorDisplayName},
        {"authorAvatarUrl", json::orNull(authorAvatarUrl)},
        {"authorUsername", authorUsername},
        {"content", content},
        {"createdAt", createdAt},
        {"editedAt", json::orNull(editedAt)},
        {"isDeleted", isDeleted},
        {"pinnedAt", json::orNull(pinnedAt)},
        {"replyTo", replyTo ? QJsonValue(replyTo->toJson()) : QJsonValue(QJsonValue::Null)},
        {"forwardedFrom", forwardedFrom},
        {"linkPreview", linkPreview},
        {"poll", poll},
        {"attachments", attachments},
        {"reactions", reactions},
    };
}

MessagePage MessagePage::fromJson(const QJsonObject& object)
{
    MessagePage page;
    // Elements that are not objects are skipped and the order is kept: an array of object, null,
    // object gives two messages. `hasMore` and `oldestId` are taken from the answer and not worked
    // out from this list, so they do not change when elements are skipped.
    page.messages = json::list<ChannelMessage>(object.value(QLatin1StringView("messages")));
    page.hasMore = json::boolean(object, QLatin1StringView("hasMore"));
    page.oldestId = json::optionalText(object, QLatin1StringView("oldestId"));
    return page;
}

MessageContextPage MessageContextPage::fromJson(const QJsonObject& object)
{
    MessageContextPage page;
    page.messages = json::list<ChannelMessage>(object.value(QLatin1StringView("messages")));
    page.hasOlder = json::boolean(object, QLatin1StringView("hasOlder"));
    // Read as plain text, so a missing id is an empty string here, unlike `oldestId` in
    // `MessagePage`, which is optional.
    page.messageId = json::text(object, QLatin1StringView("messageId"));
    return page;
}

MessageRevision MessageRevision::fromJson(const QJsonObject& object)
{
    MessageRevision revision;
    revision.id = json::text(object, QLatin1StringView("id"));
    revision.content = json::text(object, QLatin1StringView("content"));
    revision.capturedAt = json::text(object, QLatin1StringView("capturedAt"));
    return revision;
}

} // namespace nivola::client
