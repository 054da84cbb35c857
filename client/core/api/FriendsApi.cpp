/*
 * Maps friend, request and block operations to paths below "/friends" on the ApiClient. Operations
 * that create something post the target user's id in a JSON body, while those acting on something
 * existing put an encoded id in the path. Each function returns the client's task directly, so
 * failures are left to the caller.
 */
#include "FriendsApi.h"

#include "ApiClient.h"

#include <QJsonObject>
#include <QUrl>

namespace nivola::client::friendsApi {

namespace {

// Ids come from the service; encoded, they stay one path segment.
QString segment(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Takes the friendship's id, not a user's id. Accepting and rejecting append a verb to this path;
// cancelling deletes the path itself.
QString requestPath(const QString& friendshipId)
{
    return QStringLiteral("/friends/requests/") + segment(friendshipId);
}

} // namespace

QString overviewPath()
{
    return QStringLiteral("/friends");
}

QCoro::Task<ApiResult> getOverview(ApiClient& api)
{
    return api.get(overviewPath());
}

QCoro::Task<ApiResult> search(ApiClient& api, QString query)
{
    // Every character of the text travels encoded, so "&", "#" or "%" stay part of it.
    return api.get(QStringLiteral("/friends/search?q=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(query)));
}

// The id is a JSON value here, so it must not be percent-encoded.
QCoro::Task<ApiResult> sendRequest(ApiClient& api, QString targetUserId)
{
    return api.post(QStringLiteral("/friends/requests"),
                    QJsonObject{{QStringLiteral("targetUserId"), targetUserId}});
}

QCoro::Task<ApiResult> acceptRequest(ApiClient& api, QString friendshipId)
{
    return api.post(requestPath(friendshipId) + QStringLiteral("/accept"));
}

QCoro::Task<ApiResult> rejectRequest(ApiClient& api, QString friendshipId)
{
    return api.post(requestPath(friendshipId) + QStringLiteral("/reject"));
}

QCoro::Task<ApiResult> cancelRequest(ApiClient& api, QString friendshipId)
{
    return api.del(requestPath(friendshipId));
}

// Identified by the user's id, unlike the request calls above, which need the friendship id.
QCoro::Task<ApiResult> removeFriend(ApiClient& api, QString userId)
{
    return api.del(QStringLiteral("/friends/") + segment(userId));
}

QCoro::Task<ApiResult> blockUser(ApiClient& api, QString targetUserId)
{
    return api.post(QStringLiteral("/friends/blocks"),
                    QJsonObject{{QStringLiteral("targetUserId"), targetUserId}});
}

// Blocking sends the user id in the body; lifting the block names it in the path.
QCoro::Task<ApiResult> unblockUser(ApiClient& api, QString userId)
{
    return api.del(QStringLiteral("/friends/blocks/") + segment(userId));
}

} // namespace nivola::client::friendsApi
