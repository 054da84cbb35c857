#pragma once

#include "ApiResult.h"
#include "AuthResponse.h"

#include "client/core/ClientConfig.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nivola::client {

class CredentialStore;
class RealtimeControl;
class Scheduler;
class SessionStore;

// The one HTTP client of the REST API. It attaches the bearer token, renews the token pair
// shortly before the access token expires (one renewal in flight, shared by every waiting
// request), retries a request once after a 401, and ends the session when renewal is
// impossible or the account is locked platform-wide.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct TokenOptions
    {
        bool forceRefresh = false;
        int minValiditySeconds = 60;
        bool restartRealtime = false;
    };
    struct FetchOptions
    {
        int minValiditySeconds = 60;
        bool retryUnauthorized = true;
        bool restartRealtimeOnRefresh = true;
    };
    struct RawResponse
    {
        int status = 0; // 0: no answer
        QByteArray body;
    };

    ApiClient(ClientConfig config, CredentialStore& credentials, SessionStore& session,
              RealtimeControl& realtime, Scheduler& scheduler, std::function<void()> reload,
              QObject* parent = nullptr);
    ~ApiClient() override;

    // A REST call below the API base URL, through the interceptors.
    [[nodiscard]] QCoro::Task<ApiResult> request(QByteArray method, QString path,
                                                 std::optional<QJsonValue> body = std::nullopt,
                                                 Headers headers = {});
    [[nodiscard]] QCoro::Task<ApiResult> get(QString path, Headers headers = {});
    [[nodiscard]] QCoro::Task<ApiResult> post(QString path, QJsonValue body = QJsonObject{},
                                              Headers headers = {});
    [[nodiscard]] QCoro::Task<ApiResult> patch(QString path, QJsonValue body);
    [[nodiscard]] QCoro::Task<ApiResult> del(QString path);

    [[nodiscard]] QCoro::Task<std::optional<QString>> getValidAccessToken(TokenOptions options);
    [[nodiscard]] QCoro::Task<std::optional<AuthResponse>> refreshSession(bool restartRealtime);
    // A raw request with the bearer token for callers outside `request`; nothing (and no request)
    // without a token.
    [[nodiscard]] QCoro::Task<std::optional<RawResponse>>
    fetchWithAuth(QByteArray method, QString path, std::optional<QJsonValue> body, FetchOptions options);
    // Stops the hub, clears the stored session and reloads the client.
    void forceSignOut();

    [[nodiscard]] const ClientConfig& config() const { return m_config; }

private:
    class PendingRefresh;

    [[nodiscard]] QCoro::Task<RawResponse> send(QByteArray method, QUrl url, std::optional<QJsonValue> body,
                                                Headers headers, std::optional<QString> token);
    [[nodiscard]] QCoro::Task<std::optional<AuthResponse>> performRefresh(QString refreshToken);

    ClientConfig m_config;
    CredentialStore& m_credentials;
    SessionStore& m_session;
    RealtimeControl& m_realtime;
    Scheduler& m_scheduler;
    std::function<void()> m_reload;
    // A child as well as a member, so that tests can find it and watch the answers arrive.
    QNetworkAccessManager m_network{this};
    std::shared_ptr<PendingRefresh> m_inFlight;
    bool m_restartRequested = false;
    // Coroutines resumed after this client is gone must not touch it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
