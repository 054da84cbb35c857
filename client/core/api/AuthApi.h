#pragma once

#include "ApiResult.h"

#include <QJsonArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ApiClient;

// The account endpoints. Each answers the decoded body or the error.
namespace authApi {

struct Registration
{
    QString username;
    QString displayName; // sent only when not blank after trimming
    QString email;
    QString password;
    QJsonArray acceptedLegalDocuments; // [{slug, version}]
};

[[nodiscard]] QCoro::Task<ApiResult> registerAccount(ApiClient& api, Registration registration);
[[nodiscard]] QCoro::Task<ApiResult> login(ApiClient& api, QString identifier, QString password);
[[nodiscard]] QCoro::Task<ApiResult> exchangeHandoff(ApiClient& api, QString code);
// The stored refresh token identifies this device's session.
[[nodiscard]] QCoro::Task<ApiResult> getSessions(ApiClient& api, std::optional<QString> refreshToken);
[[nodiscard]] QCoro::Task<ApiResult> revokeSession(ApiClient& api, QString sessionId);
[[nodiscard]] QCoro::Task<ApiResult> revokeOtherSessions(ApiClient& api, std::optional<QString> refreshToken);

} // namespace authApi

namespace legalApi {
[[nodiscard]] QCoro::Task<ApiResult> getCatalog(ApiClient& api);
} // namespace legalApi

} // namespace nivola::client
