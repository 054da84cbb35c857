/*
 * Translates account and legal actions into single ApiClient calls and passes their results on
 * unchanged. The functions are not coroutines themselves: they build path, body and headers, then
 * return the client's task. Token handling and retries therefore follow the rules of
 * ApiClient::request().
 */
#include "AuthApi.h"

#include "ApiClient.h"

#include <QJsonObject>
#include <QUrl>

namespace nivola::client {

namespace {
ApiClient::Headers refreshHeader(const std::optional<QString>& refreshToken)
{
    // Without a stored token the header is left out and the request is sent all the same.
    if (!refreshToken)
        return {};
    return {{"X-Refresh-Token", refreshToken->toUtf8()}};
}
} // namespace

QCoro::Task<ApiResult> authApi::registerAccount(ApiClient& api, Registration registration)
{
    QJsonObject body{{"username", registration.username},
                     {"email", registration.email},
                     {"password", registration.password},
                     {"acceptedLegalDocuments", registration.acceptedLegalDocuments}};
    // Only this field is trimmed: " Ada " is sent as "Ada", and a blank name leaves the key out of
    // the body.
    const QString displayName = registration.displayName.trimmed();
    if (!displayName.isEmpty())
        body.insert(QStringLiteral("displayName"), displayName);
    return api.post(QStringLiteral("/auth/register"), body);
}

QCoro::Task<ApiResult> authApi::login(ApiClient& api, QString identifier, QString password)
{
    return api.post(QStringLiteral("/auth/login"),
                    QJsonObject{{"identifier", identifier}, {"password", password}});
}

QCoro::Task<ApiResult> authApi::exchangeHandoff(ApiClient& api, QString code)
{
    return api.post(QStringLiteral("/auth/handoff/exchange"), QJsonObject{{"code", code}});
}

QCoro::Task<ApiResult> authApi::getSessions(ApiClient& api, std::optional<QString> refreshToken)
{
    return api.get(QStringLiteral("/auth/sessions"), refreshHeader(refreshToken));
}

QCoro::Task<ApiResult> authApi::revokeSession(ApiClient& api, QString sessionId)
{
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" and cannot address
    // another endpoint.
    return api.del(QStringLiteral("/auth/sessions/") +
                   QString::fromLatin1(QUrl::toPercentEncoding(sessionId)));
}

QCoro::Task<ApiResult> authApi::revokeOtherSessions(ApiClient& api, std::optional<QString> refreshToken)
{
    return api.post(QStringLiteral("/auth/sessions/revoke-others"), QJsonObject{},
                    refreshHeader(refreshToken));
}

QCoro::Task<ApiResult> legalApi::getCatalog(ApiClient& api)
{
    return api.get(QStringLiteral("/legal/catalog"));
}

} // namespace nivola::client
