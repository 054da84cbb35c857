/*
 * Maps server, channel and invite actions to REST calls: each function builds a path, adds a JSON
 * body where one is needed and returns the ApiClient task as it is. Ids, codes and cursors pass
 * through segment() before they enter a path. Updates that use PUT call request() directly,
 * because the client has shorthands only for GET, POST, PATCH and DELETE. Values are not checked
 * here, so a wrong one shows up as an error in the ApiResult.
 */
#include "CommunityApi.h"

#include "ApiClient.h"

#include <QUrl>

namespace nivola::client {

namespace {

// Ids and codes come from the service or the user; encoded, they stay one path segment.
QString segment(const QString& value)
{
    // Slashes and question marks are encoded too: "a/b?c" becomes "a%2Fb%3Fc". The result is pure
    // ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Only the id is encoded. `rest` is appended as it stands, so it may hold slashes and a query, but
// ids inside it must be encoded by the caller: "7" and "/roles" give "/servers/7/roles".
QString serverPath(const QString& serverId, const QString& rest = {})
{
    return QStringLiteral("/servers/") + segment(serverId) + rest;
}

// These paths name the channel without its server, unlike the channel calls that go through
// serverPath(). `rest` must be ready for use in a path here too.
QString channelPath(const QString& channelId, const QString& rest)
{
    return QStringLiteral("/channels/") + segment(channelId) + rest;
}

// Keeps the key in the body with an explicit null, which differs from leaving it out. An empty
// string stays an empty string and does not turn into null.
QJsonValue orNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

namespace serverApi {

QCoro::Task<ApiResult> getAll(ApiClient& api)
{
    return api.get(QStringLiteral("/servers"));
}

QCoro::Task<ApiResult> getServer(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId));
}

QCoro::Task<ApiResult> create(ApiClient& api, QString name)
{
    return api.post(QStringLiteral("/servers"), QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<ApiResult> update(ApiClient& api, QString serverId, QString name)
{
    return api.patch(serverPath(serverId), QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<ApiResult> remove(ApiClient& api, QString serverId)
{
    return api.del(serverPath(serverId));
}

QCoro::Task<ApiResult> leave(ApiClient& api, QString serverId)
{
    // The suffix matters: without it this would be the same DELETE that remove() sends for the
    // whole server.
    return api.del(serverPath(serverId, QStringLiteral("/membership")));
}

QCoro::Task<ApiResult> getMembers(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/members")));
}

// Fetches one page. Leave the cursor out for the first page; an empty but present cursor is still
// sent, as "&cursor=". The limit is passed on without a range check.
QCoro::Task<ApiResult> getMemberDirectoryPage(ApiClient& api, QString serverId, int limit,
                                              std::optional<QString> cursor)
{
    QString query = QStringLiteral("/members/directory?limit=") + QString::number(limit);
    // Encoded because a cursor may hold characters with a meaning in a query: with limit 50,
    // "a+b=" gives "?limit=50&cursor=a%2Bb%3D".
    if (cursor)
        query += QStringLiteral("&cursor=") + segment(*cursor);
    return api.get(serverPath(serverId, query));
}

// Without a nickname the body is {"nickname": null}, so the request still says something about the
// nickname.
QCoro::Task<ApiResult> setMyNickname(ApiClient& api, QString serverId, std::optional<QString> nickname)
{
    return api.request(QByteArrayLiteral("PUT"), serverPath(serverId, QStringLiteral("/members/me/nickname")),
                       QJsonObject{{QStringLiteral("nickname"), orNull(nickname)}});
}

QCoro::Task<ApiResult> setVanityCode(ApiClient& api, QString serverId, std::optional<QString> code)
{
    return api.request(QByteArrayLiteral("PUT"), serverPath(serverId, QStringLiteral("/vanity")),
                       QJsonObject{{QStringLiteral("code"), orNull(code)}});
}

QCoro::Task<ApiResult> updateOwnMentionPreference(ApiClient& api, QString serverId, bool enabled)
{
    return api.request(QByteArrayLiteral("PUT"), serverPath(serverId, QStringLiteral("/membership/mentions")),
                       QJsonObject{{QStringLiteral("mentionsEnabled"), enabled}});
}

QCoro::Task<ApiResult> getChannelReadStates(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/read-states")));
}

QCoro::Task<ApiResult> getVoiceState(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/voice-state")));
}

QCoro::Task<ApiResult> getRoles(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/roles")));
}

QCoro::Task<ApiResult> getCommands(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/commands")));
}

// `image` is a path part that goes in unencoded, so pass a fixed word, not user input.
// finalizeImageUpload() and deleteImage() must get the same word to address the same image. Only
// the JSON in `file` is sent here, not the image bytes.
QCoro::Task<ApiResult> createImageUploadSession(ApiClient& api, QString serverId, QString image,
                                                QJsonObject file)
{
    return api.post(serverPath(serverId, QLatin1Char('/') + image + QStringLiteral("/upload-session")), file);
}

QCoro::Task<ApiResult> finalizeImageUpload(ApiClient& api, QString serverId, QString image,
                                           QJsonObject completion)
{
    return api.post(serverPath(serverId, QLatin1Char('/') + image + QStringLiteral("/complete")), completion);
}

QCoro::Task<ApiResult> deleteImage(ApiClient& api, QString serverId, QString image)
{
    return api.del(serverPath(serverId, QLatin1Char('/') + image));
}

QCoro::Task<ApiResult> getChannelCategories(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/channels/categories")));
}

QCoro::Task<ApiResult> getChannels(ApiClient& api, QString serverId)
{
    return api.get(serverPath(serverId, QStringLiteral("/channels")));
}

QCoro::Task<ApiResult> createCategory(ApiClient& api, QString serverId, QString name)
{
    return api.post(serverPath(serverId, QStringLiteral("/channels/categories")),
                    QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<ApiResult> updateCategory(ApiClient& api, QString serverId, QString categoryId, QString name)
{
    // Both ids are encoded separately, the server's in serverPath() and the category's here, since
    // `rest` is not encoded there.
    return api.patch(serverPath(serverId, QStringLiteral("/channels/categories/") + segment(categoryId)),
                     QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<ApiResult> deleteCategory(ApiClient& api, QString serverId, QString categoryId)
{
    return api.del(serverPath(serverId, QStringLiteral("/channels/categories/") + segment(categoryId)));
}

// The body goes out exactly as the caller built it; updateChannel() and reorderChannelLayout() do
// the same, so their callers decide which keys are present.
QCoro::Task<ApiResult> createChannel(ApiClient& api, QString serverId, QJsonObject body)
{
    return api.post(serverPath(serverId, QStringLiteral("/channels")), body);
}

QCoro::Task<ApiResult> updateChannel(ApiClient& api, QString serverId, QString channelId, QJsonObject body)
{
    return api.patch(serverPath(serverId, QStringLiteral("/channels/") + segment(channelId)), body);
}

QCoro::Task<ApiResult> deleteChannel(ApiClient& api, QString serverId, QString channelId)
{
    return api.del(serverPath(serverId, QStringLiteral("/channels/") + segment(channelId)));
}

QCoro::Task<ApiResult> reorderChannelLayout(ApiClient& api, QString serverId, QJsonObject layout)
{
    return api.request(QByteArrayLiteral("PUT"), serverPath(serverId, QStringLiteral("/channels/layout")),
                       layout);
}

QCoro::Task<ApiResult> setNotificationLevel(ApiClient& api, QString channelId, QString level)
{
    return api.request(QByteArrayLiteral("PUT"),
                       channelPath(channelId, QStringLiteral("/notification-preference")),
                       QJsonObject{{QStringLiteral("level"), level}});
}

// The time is passed on as text, neither parsed nor compared with the clock; without one the body
// carries "mutedUntil": null.
QCoro::Task<ApiResult> setMute(ApiClient& api, QString channelId, std::optional<QString> mutedUntil)
{
    return api.request(QByteArrayLiteral("PUT"), channelPath(channelId, QStringLiteral("/mute")),
                       QJsonObject{{QStringLiteral("mutedUntil"), orNull(mutedUntil)}});
}

} // namespace serverApi

namespace inviteApi {

QCoro::Task<ApiResult> get(ApiClient& api, QString code)
{
    // A code typed with a space or slash remains one segment: "ab cd" asks for "/invites/ab%20cd".
    return api.get(QStringLiteral("/invites/") + segment(code));
}

QCoro::Task<ApiResult> join(ApiClient& api, QString code)
{
    // The code is in the path alone, so the body is an empty object.
    return api.post(QStringLiteral("/invites/") + segment(code) + QStringLiteral("/join"), QJsonObject{});
}

} // namespace inviteApi

} // namespace nivola::client
