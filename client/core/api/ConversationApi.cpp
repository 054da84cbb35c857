/*
 * Turns conversation, message and reaction operations into HTTP requests on the ApiClient. Ids
 * pass through segment and then through path helpers that build on each other, from conversation
 * to messages to one message to its reactions, so a change in one helper moves every path below
 * it. The public functions add a query or a JSON body and hand back the client's task as it is.
 * None of them is a coroutine itself: the path and body are built during the call, and errors
 * reach the caller unexamined inside the ApiResult.
 */
#include "ConversationApi.h"

#include "ApiClient.h"

#include <QJsonArray>
#include <QUrl>

namespace nivola::client::conversationApi {

namespace {

// Ids come from the service or from links; encoded, they stay one path segment.
QString segment(const QString& value)
{
    // "a/b" becomes "a%2Fb". The encoded form is pure ASCII, so the Latin-1 conversion loses
    // nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString messagesPath(const QString& conversationId)
{
    return conversationPath(conversationId) + QStringLiteral("/messages");
}

// For "c1" and "m1" this gives "/conversations/c1/messages/m1". An empty message id would leave
// the path ending in "/messages/", so callers need a real id.
QString messagePath(const QString& conversationId, const QString& messageId)
{
    return messagesPath(conversationId) + QLatin1Char('/') + segment(messageId);
}

QString reactionsPath(const QString& conversationId, const QString& messageId)
{
    return messagePath(conversationId, messageId) + QStringLiteral("/reactions");
}

// Adds the trimmed name, so "  Team " is sent as "Team". For a blank name the key is left out
// altogether instead of being sent as an empty string. The body is a by-value parameter, so the
// caller's object stays unchanged.
QJsonObject withName(QJsonObject body, const QString& name)
{
    if (!name.trimmed().isEmpty())
        body.insert(QStringLiteral("name"), name.trimmed());
    return body;
}

} // namespace

// Encodes the id itself, so pass it raw: an id that is already encoded would have its "%" turned
// into "%25".
QString conversationPath(const QString& conversationId)
{
    return QStringLiteral("/conversations/") + segment(conversationId);
}

// Returns the client's task without awaiting it. By-value parameters and locals of such a function
// are gone once it returns, so nothing in the task may refer to them.
QCoro::Task<ApiResult> getAll(ApiClient& api)
{
    return api.get(QStringLiteral("/conversations"));
}

QCoro::Task<ApiResult> getConversation(ApiClient& api, QString conversationId)
{
    return api.get(conversationPath(conversationId));
}

QCoro::Task<ApiResult> createDirectConversation(ApiClient& api, QString userId)
{
    return api.post(QStringLiteral("/conversations/direct/") + segment(userId));
}

// The member list is not checked: an empty one goes out as an empty array.
QCoro::Task<ApiResult> createGroupConversation(ApiClient& api, QStringList memberUserIds, QString name)
{
    return api.post(
        QStringLiteral("/conversations/group"),
        withName(QJsonObject{{QStringLiteral("memberUserIds"), QJsonArray::fromStringList(memberUserIds)}},
                 name));
}

// The key here is "userIds", while creating a group uses "memberUserIds".
QCoro::Task<ApiResult> addMembers(ApiClient& api, QString conversationId, QStringList userIds, QString name)
{
    return api.post(
        conversationPath(conversationId) + QStringLiteral("/members"),
        withName(QJsonObject{{QStringLiteral("userIds"), QJsonArray::fromStringList(userIds)}}, name));
}

// Unlike the two group calls above, this sends the name untrimmed and even when it is empty.
QCoro::Task<ApiResult> updateConversation(ApiClient& api, QString conversationId, QString name)
{
    return api.patch(conversationPath(conversationId), QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<ApiResult> getMessages(ApiClient& api, QString conversationId, std::optional<QString> before,
                                   int limit)
{
    // For "c1", 50 and "m9" the path ends up as "/conversations/c1/messages?limit=50&before=m9".
    // The limit goes out as given, without a range check.
    QString path = messagesPath(conversationId) + QStringLiteral("?limit=") + QString::number(limit);
    // Only a missing value drops the parameter; an optional holding an empty string still adds
    // "&before=".
    if (before)
        path += QStringLiteral("&before=") + segment(*before);
    return api.get(path);
}

// Here `before` is a number of messages, whereas in getMessages it is a message id.
QCoro::Task<ApiResult> getMessageContext(ApiClient& api, QString conversationId, QString messageId,
                                         int before, int after)
{
    return api.get(messagePath(conversationId, messageId) + QStringLiteral("/context?before=") +
                   QString::number(before) + QStringLiteral("&after=") + QString::number(after));
}

QCoro::Task<ApiResult> sendMessage(ApiClient& api, QString conversationId, QJsonObject body)
{
    return api.post(messagesPath(conversationId), body);
}

QCoro::Task<ApiResult> editMessage(ApiClient& api, QString conversationId, QString messageId, QString content,
                                   bool suppressLinkPreview)
{
    QJsonObject body{{QStringLiteral("content"), content}};
    // The key is present only when true; otherwise the body is just the content.
    if (suppressLinkPreview)
        body.insert(QStringLiteral("suppressLinkPreview"), true);
    return api.patch(messagePath(conversationId, messageId), body);
}

QCoro::Task<ApiResult> deleteMessage(ApiClient& api, QString conversationId, QString messageId)
{
    return api.del(messagePath(conversationId, messageId));
}

QCoro::Task<ApiResult> reportMessage(ApiClient& api, QString conversationId, QString messageId,
                                     QJsonObject reason)
{
    return api.post(messagePath(conversationId, messageId) + QStringLiteral("/report"),
                    QJsonObject{{QStringLiteral("reason"), reason}});
}

// Goes through the general request call, which takes the verb and a body together. The emoji
// travels in the body, so the path is the same for every emoji.
QCoro::Task<ApiResult> addReaction(ApiClient& api, QString conversationId, QString messageId,
                                   QJsonObject emoji)
{
    return api.request(QByteArrayLiteral("PUT"),
                       reactionsPath(conversationId, messageId) + QStringLiteral("/me"), QJsonValue(emoji));
}

// A DELETE with a body: the path does not say which emoji is meant, so without the body the
// request would not name the reaction.
QCoro::Task<ApiResult> removeReaction(ApiClient& api, QString conversationId, QString messageId,
                                      QJsonObject emoji)
{
    return api.request(QByteArrayLiteral("DELETE"),
                       reactionsPath(conversationId, messageId) + QStringLiteral("/me"), QJsonValue(emoji));
}

// A GET without a body, so the emoji moves into the query string. A string customEmojiId wins if
// both keys are present; a missing or null one falls through to unicodeEmoji. Encoding works on
// UTF-8 bytes, so a thumbs-up is sent as "unicodeEmoji=%F0%9F%91%8D".
QCoro::Task<ApiResult> getReactionDetails(ApiClient& api, QString conversationId, QString messageId,
                                          QJsonObject emoji)
{
    QString query;
    if (emoji.value(QLatin1StringView("customEmojiId")).isString())
        query = QStringLiteral("customEmojiId=") +
                segment(emoji.value(QLatin1StringView("customEmojiId")).toString());
    else
        query = QStringLiteral("unicodeEmoji=") +
                segment(emoji.value(QLatin1StringView("unicodeEmoji")).toString());
    return api.get(reactionsPath(conversationId, messageId) + QStringLiteral("/details?") + query);
}

// Differs from removeReaction by the missing "/me" and the missing emoji, so keep the suffix
// there: without it that call would address this path.
QCoro::Task<ApiResult> clearAllReactions(ApiClient& api, QString conversationId, QString messageId)
{
    return api.del(reactionsPath(conversationId, messageId));
}

} // namespace nivola::client::conversationApi
