/*
 * Builds the requests for reading, sending, editing and deleting messages in a channel, and for
 * running commands there. The two path helpers encode the ids and supply the common prefix, and
 * each function adds its suffix, query or body. The client's task is returned unawaited, so
 * neither the result nor an error is looked at here.
 */
#include "MessageApi.h"

#include "ApiClient.h"

#include <QUrl>

namespace nivola::client::messageApi {

namespace {

// Ids come from the service or from links; encoded, they stay one path segment.
QString segment(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString messagesPath(const QString& channelId)
{
    return QStringLiteral("/channels/") + segment(channelId) + QStringLiteral("/messages");
}

QString messagePath(const QString& channelId, const QString& messageId)
{
    return messagesPath(channelId) + QLatin1Char('/') + segment(messageId);
}

} // namespace

QCoro::Task<ApiResult> getMessages(ApiClient& api, QString channelId, std::optional<QString> before,
                                   int limit)
{
    // With "c1", 50 and "m9" this yields "/channels/c1/messages?limit=50&before=m9". Without
    // `before` the path stops after the limit.
    QString path = messagesPath(channelId) + QStringLiteral("?limit=") + QString::number(limit);
    if (before)
        path += QStringLiteral("&before=") + segment(*before);
    return api.get(path);
}

QCoro::Task<ApiResult> getMessageContext(ApiClient& api, QString channelId, QString messageId, int before,
                                         int after)
{
    // Both numbers are sent even when zero, and no range is enforced.
    return api.get(messagePath(channelId, messageId) + QStringLiteral("/context?before=") +
                   QString::number(before) + QStringLiteral("&after=") + QString::number(after));
}

QCoro::Task<ApiResult> send(ApiClient& api, QString channelId, QJsonObject body)
{
    return api.post(messagesPath(channelId), body);
}

QCoro::Task<ApiResult> edit(ApiClient& api, QString channelId, QString messageId, QString content,
                            bool suppressLinkPreview)
{
    // The content is sent as it is, empty or not; the extra key appears only when the preview is
    // to be suppressed.
    QJsonObject body{{QStringLiteral("content"), content}};
    if (suppressLinkPreview)
        body.insert(QStringLiteral("suppressLinkPreview"), true);
    return api.patch(messagePath(channelId, messageId), body);
}

QCoro::Task<ApiResult> deleteMessage(ApiClient& api, QString channelId, QString messageId)
{
    return api.del(messagePath(channelId, messageId));
}

QCoro::Task<ApiResult> getRevisions(ApiClient& api, QString channelId, QString messageId)
{
    return api.get(messagePath(channelId, messageId) + QStringLiteral("/revisions"));
}

// The path hangs off the channel, not its messages, so messagesPath can't be used. The command id
// goes in the body and stays unencoded.
QCoro::Task<ApiResult> executeCommand(ApiClient& api, QString channelId, QString commandId, QString rawInput)
{
    return api.post(
        QStringLiteral("/channels/") + segment(channelId) + QStringLiteral("/interactions/commands"),
        QJsonObject{{QStringLiteral("commandId"), commandId}, {QStringLiteral("rawInput"), rawInput}});
}

} // namespace nivola::client::messageApi
