/*
 * Carries REST calls from a path to a decoded result. request() obtains a token through
 * getValidAccessToken(), sends with send() and, after a 401, renews through refreshSession() and
 * sends once more; fetchWithAuth() goes a similar way but returns the raw answer and does not sign
 * the user out. Renewals meet in m_inFlight: the first caller runs performRefresh(), later ones
 * wait for its result. A suspended coroutine can outlive the client, so those that need members
 * afterwards test their own copy of m_alive first.
 */
#include "ApiClient.h"
#include "ReplyFinished.h"

#include "RealtimeControl.h"
#include "TokenExpiry.h"

#include "client/core/CredentialStore.h"
#include "client/core/Scheduler.h"
#include "client/core/StorageKeys.h"
#include "client/core/session/SessionStore.h"

#include <nivola/BuildSettings.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <coroutine>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcApi, "api")

namespace {

constexpr int kApiMinValiditySeconds = 45;
// Qt restarts this time whenever bytes move, so a slow transfer that keeps moving may take longer
// than 30 seconds in all.
constexpr int kTransferTimeoutMs = 30'000;

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// An empty or blank body, as a 204 answer has, gives Null; text that is no JSON object or array
// gives Undefined, so the two stay distinct.
QJsonValue decode(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return QJsonValue::Null;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue::Undefined;
}

// A 403 alone is not enough: the message must also hold one of the two phrases, compared with
// case. A body that is not an object has no message and counts as no lock.
bool isPlatformLock(const ApiError& error)
{
    const QJsonValue message = error.body.toObject().value(QLatin1StringView("message"));
    return error.status == 403 && message.isString() &&
           (message.toString().contains(QLatin1String("platform genelinde")) ||
            message.toString().contains(QLatin1String("platform-wide")));
}

// Looks like a 401 with sessionEnded set. request() also answers with it when the client was
// destroyed while the call waited.
ApiError sessionEndedError()
{
    ApiError error = ApiError::answered(401, {});
    error.sessionEnded = true;
    return error;
}

} // namespace

// The one refresh in flight; callers that arrive meanwhile wait for its result.
class ApiClient::PendingRefresh : public QObject
{
    Q_OBJECT
public:
    // Filled in before finished() is emitted, because waiters read it as soon as they wake. Stays
    // empty when the renewal failed.
    std::optional<AuthResponse> result;
    bool done = false;

signals:
    void finished();
};

// The four references are kept, not copied, so their objects must outlive the client. An empty
// reload function is allowed, as it is tested before each call.
ApiClient::ApiClient(ClientConfig config, CredentialStore& credentials, SessionStore& session,
                     RealtimeControl& realtime, Scheduler& scheduler, std::function<void()> reload,
                     QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_credentials(credentials), m_session(session),
      m_realtime(realtime), m_scheduler(scheduler), m_reload(std::move(reload))
{}

// Suspended coroutines share this flag through their own pointer, so they can still read it once
// the members are gone.
ApiClient::~ApiClient()
{
    *m_alive = false;
}

QCoro::Task<ApiClient::RawResponse> ApiClient::send(QByteArray method, QUrl url,
                                                    std::optional<QJsonValue> body, Headers headers,
                                                    std::optional<QString> token)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "Nivola/" + QByteArray(build::kVersion) + " (Linux desktop)");
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // Set after the defaults, so a caller's header replaces a default one of the same name.
    for (const auto& [key, value] : headers)
        request.setRawHeader(key, value);
    QByteArray payload;
    if (body) {
        // A value that is neither array nor object goes out as {}, since toObject() then gives an
        // empty object.
        payload = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    }

    // Freed through the event loop, because this coroutine may be resumed from one of the reply's
    // own signals, where a direct delete is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_network.sendCustomRequest(request, method, payload), [](QNetworkReply* r) { r->deleteLater(); });
    const bool finished = co_await ReplyFinished(reply.get());
    if (!finished) {
        reply.release(); // deleted with the manager
        co_return RawResponse{};
    }
    RawResponse response;
    // Without an HTTP answer the attribute is missing and toInt() gives 0. An error status such as
    // 404 keeps its body, which request() decodes for the error.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.body = reply->readAll();
    if (response.status == 0)
        qCInfo(lcApi) << method << url.path() << "got no answer:" << reply->errorString();
    co_return response;
}

QCoro::Task<std::optional<QString>> ApiClient::getValidAccessToken(TokenOptions options)
{
    const auto alive = m_alive;
    auto token = co_await m_credentials.readToken(QString(storage_keys::kAccessToken));
    if (!*alive || !token)
        co_return std::nullopt;
    const auto validLongEnough = [&](const QString& candidate) {
        return !tokenExpiresWithin(candidate, options.minValiditySeconds,
                                   m_scheduler.now().toSecsSinceEpoch());
    };
    if (!options.forceRefresh && validLongEnough(*token))
        co_return token;
    // The pair in memory is about to run out. Another instance of the application may have
    // renewed it in the store already: use that rather than renew the older pair again.
    if (!options.forceRefresh && !m_inFlight) {
        token = co_await m_credentials.readStoredToken(QString(storage_keys::kAccessToken));
        if (!*alive || !token)
            co_return std::nullopt;
        if (validLongEnough(*token))
            co_return token;
    }
    // Reached by a forced call, by one that found a renewal already running, or when the stored
    // token runs out too soon as well.
    const auto refreshed = co_await refreshSession(options.restartRealtime);
    if (!*alive || !refreshed)
        co_return std::nullopt;
    co_return refreshed->accessToken;
}

QCoro::Task<std::optional<AuthResponse>> ApiClient::refreshSession(bool restartRealtime)
{
    const auto alive = m_alive;
    // From the store itself: another instance may have rotated it since this one last looked.
    const auto refreshToken = co_await m_credentials.readStoredToken(QString(storage_keys::kRefreshToken));
    if (!*alive || !refreshToken)
        co_return std::nullopt;
    // Noted before the test for a running renewal, so a caller that only joins one still gets its
    // restart when that renewal succeeds.
    if (restartRealtime)
        m_restartRequested = true;

    // No co_await stands between this test and the assignment of m_inFlight below, so two callers
    // cannot both find it empty.
    if (m_inFlight) {
        const auto pending = m_inFlight;
        if (!pending->done)
            co_await qCoro(pending.get(), &PendingRefresh::finished);
        // A copy: QCoro moves from whatever co_return names, and every waiter needs the result.
        std::optional<AuthResponse> shared = pending->result;
        co_return shared;
    }

    const auto pending = std::make_shared<PendingRefresh>();
    m_inFlight = pending;
    auto result = co_await performRefresh(*refreshToken);
    if (!*alive)
        co_return std::nullopt;
    // Read only now, to include the wishes of callers that joined meanwhile. Cleared after a
    // failure too, so it does not carry over to the next renewal.
    const bool restart = std::exchange(m_restartRequested, false);
    // Emptied before the waiters wake, so one that needs another renewal starts a new one instead
    // of joining this ended one. The local pointer keeps the object alive for the signal.
    m_inFlight.reset();
    if (result && restart)
        m_realtime.restartSignalR();
    pending->result = result;
    pending->done = true;
    emit pending->finished();
    co_return result;
}

QCoro::Task<std::optional<AuthResponse>> ApiClient::performRefresh(QString refreshToken)
{
    const auto alive = m_alive;
    // Straight to the service: no bearer header, no interceptor, no retry. (Arguments are built
    // outside the co_await: GCC 12 cannot copy literal arrays into a coroutine frame.)
    const QJsonObject body{{QStringLiteral("token"), refreshToken}};
    const QUrl url = m_config.restUrl(QStringLiteral("/auth/refresh"));
    const RawResponse response = co_await send(QByteArrayLiteral("POST"), url, body, {}, std::nullopt);
    if (!*alive || !isSuccess(response.status))
        co_return std::nullopt;
    auto auth = AuthResponse::fromJson(decode(response.body));
    if (!auth) {
        qCWarning(lcApi) << "the token renewal answer carried no token pair";
        co_return std::nullopt;
    }
    // Awaited before returning, so whoever waits for the renewal resumes after the session has
    // taken the new pair. Only a local is used afterwards, so no alive test follows.
    co_await m_session.setAuth(*auth);
    co_return auth;
}

QCoro::Task<ApiResult> ApiClient::request(QByteArray method, QString path, std::optional<QJsonValue> body,
                                          Headers headers)
{
    const auto alive = m_alive;
    const QUrl url = m_config.restUrl(path);
    auto token = co_await getValidAccessToken({false, kApiMinValiditySeconds, false});
    if (!*alive)
        co_return ApiResult::failure(sessionEndedError());
    // Without a token the call still goes out, just with no Authorization header, so sign-in and
    // registration can use this method too.
    RawResponse response = co_await send(method, url, body, headers, token);
    if (!*alive)
        co_return ApiResult::failure(sessionEndedError());

    // The path test keeps a rejected renewal from starting another. A second 401 after the retry
    // is not renewed again and becomes an ordinary error.
    if (response.status == 401 && !path.contains(QLatin1String("/auth/refresh"))) {
        const auto refreshed = co_await refreshSession(true);
        if (!*alive)
            co_return ApiResult::failure(sessionEndedError());
        if (!refreshed) {
            forceSignOut();
            co_return ApiResult::failure(sessionEndedError());
        }
        response = co_await send(method, url, body, headers, refreshed->accessToken);
        if (!*alive)
            co_return ApiResult::failure(sessionEndedError());
    }

    const QJsonValue decoded = decode(response.body);
    if (isSuccess(response.status))
        co_return ApiResult::success(decoded);
    ApiError error =
        response.status == 0 ? ApiError::transportFailure() : ApiError::answered(response.status, decoded);
    if (isPlatformLock(error)) {
        m_realtime.stopSignalR();
        // The stored session must be gone before the reload, or the new client could start with it
        // again.
        co_await m_session.clearStoredSession();
        if (*alive && m_reload)
            m_reload();
    }
    co_return ApiResult::failure(error);
}

QCoro::Task<ApiResult> ApiClient::get(QString path, Headers headers)
{
    return request(QByteArrayLiteral("GET"), std::move(path), std::nullopt, std::move(headers));
}

QCoro::Task<ApiResult> ApiClient::post(QString path, QJsonValue body, Headers headers)
{
    return request(QByteArrayLiteral("POST"), std::move(path), std::move(body), std::move(headers));
}

QCoro::Task<ApiResult> ApiClient::patch(QString path, QJsonValue body)
{
    return request(QByteArrayLiteral("PATCH"), std::move(path), std::move(body));
}

QCoro::Task<ApiResult> ApiClient::del(QString path)
{
    return request(QByteArrayLiteral("DELETE"), std::move(path));
}

QCoro::Task<std::optional<ApiClient::RawResponse>> ApiClient::fetchWithAuth(QByteArray method, QString path,
                                                                            std::optional<QJsonValue> body,
                                                                            FetchOptions options)
{
    const auto alive = m_alive;
    const auto token = co_await getValidAccessToken({false, options.minValiditySeconds, false});
    if (!*alive || !token)
        co_return std::nullopt;
    const QUrl url = m_config.restUrl(path);
    RawResponse response = co_await send(method, url, body, {}, token);
    if (!*alive || !options.retryUnauthorized || response.status != 401)
        co_return response;
    // A forced renewal skips the validity test, hence the 0. If it fails, the caller gets the
    // first 401 answer back.
    const auto renewed = co_await getValidAccessToken({true, 0, options.restartRealtimeOnRefresh});
    if (!*alive || !renewed)
        co_return response;
    co_return co_await send(method, url, body, {}, renewed);
}

void ApiClient::forceSignOut()
{
    m_realtime.stopSignalR();
    const auto alive = m_alive;
    // Clear, then reload; the reload replaces this client, so nothing waits on it.
    [](ApiClient* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        // Pointer and flag are parameters, not captures: parameters are copied into the coroutine
        // frame, while captures would vanish with the temporary lambda at the first suspension.
        co_await self->m_session.clearStoredSession();
        if (*alive && self->m_reload)
            self->m_reload();
    }(this, alive);
}

} // namespace nivola::client

#include "ApiClient.moc"
