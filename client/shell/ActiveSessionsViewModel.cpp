/*
 * Loads the account's sessions, turns the server's JSON into rows for display, and revokes one
 * session or all the others. Once QML has built the object, the services are fetched from the
 * engine and `open` reads the refresh token, then hands over to `reload`, which a successful
 * revoke also calls to renew the list. Past its guards, each coroutine marks itself busy, emits
 * `changed`, waits for the network or the credential store, and checks its copy of `m_alive`
 * before it touches a member again.
 */
#include "ActiveSessionsViewModel.h"

#include "client/core/CredentialStore.h"
#include "client/core/EngineServices.h"
#include "client/core/StorageKeys.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/AuthApi.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ToastStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nivola::client {

namespace {
// Gives the first value that is not blank, trimmed; a missing or non-string value reads as blank.
// With a `deviceLabel` of "  " and a `userAgent` of "Firefox", the result is "Firefox".
QString firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = object.value(QLatin1StringView(key)).toString().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}
} // namespace

ActiveSessionsViewModel::ActiveSessionsViewModel(QObject* parent) : QObject(parent) {}

// Waiting coroutines hold their own copy of the pointer, so they can still read the false after
// this object's memory is gone.
ActiveSessionsViewModel::~ActiveSessionsViewModel()
{
    *m_alive = false;
}

void ActiveSessionsViewModel::setServices(ApiClient* api, CredentialStore* credentials, ToastStore* toasts,
                                          Localizer* localizer)
{
    m_api = api;
    m_credentials = credentials;
    m_toasts = toasts;
    m_localizer = localizer;
}

void ActiveSessionsViewModel::componentComplete()
{
    // The engine is known only once QML has created the object, so the lookup waits for completion
    // rather than running in the constructor.
    QQmlEngine* engine = qmlEngine(this);
    setServices(registeredService<ApiClient>(engine), registeredService<CredentialStore>(engine),
                registeredService<ToastStore>(engine), registeredService<Localizer>(engine));
    open();
}

QVariantList ActiveSessionsViewModel::sessions() const
{
    QVariantList list;
    for (const QVariantMap& row : m_rows)
        list.append(row);
    return list;
}

QCoro::Task<> ActiveSessionsViewModel::open()
{
    if (!m_credentials)
        co_return;
    const auto alive = m_alive;
    m_loading = true;
    emit changed();
    m_refreshToken = co_await m_credentials->readToken(QString(storage_keys::kRefreshToken));
    if (!*alive)
        co_return;
    co_await reload();
}

QCoro::Task<> ActiveSessionsViewModel::reload()
{
    if (!m_api || !m_localizer)
        co_return;
    const auto alive = m_alive;
    m_loading = true;
    emit changed();
    const ApiResult result = co_await authApi::getSessions(*m_api, m_refreshToken);
    if (!*alive)
        co_return;
    m_loading = false;
    // A failed load leaves `m_rows` as it was, so rows from an earlier load stay beside the error
    // text.
    if (!result.ok) {
        m_error = m_localizer->describeApiError(result.error, QStringLiteral("settings.security.loadFailed"));
        emit changed();
        co_return;
    }
    m_error.clear();
    m_rows.clear();
    const QString locale = m_localizer->locale();
    for (const QJsonValue& value : result.value.toArray()) {
        const QJsonObject session = value.toObject();
        const QString device = firstText(session, {"deviceLabel", "userAgent"});
        const QString lastSeen = session.value(QLatin1StringView("lastSeenAt")).toString();
        m_rows.append(QVariantMap{
            {"id", session.value(QLatin1StringView("id")).toString()},
            {"device", device.isEmpty()
                           ? m_localizer->translate(QStringLiteral("settings.security.unknownDevice"))
                           : device},
            {"address", firstText(session, {"ipAddress"}).isEmpty() ? QStringLiteral("—")
                                                                    : firstText(session, {"ipAddress"})},
            {"lastSeen", lastSeen.isEmpty() ? QString() : formatting::dateTime(lastSeen, locale)},
            {"isCurrent", session.value(QLatin1StringView("isCurrent")).toBool()},
        });
    }
    emit changed();
}

QCoro::Task<> ActiveSessionsViewModel::revokeSession(QString id)
{
    // One revoke at a time: a filled `m_revokingId` turns further calls away until the reply
    // arrives.
    if (!m_api || !m_revokingId.isEmpty())
        co_return;
    const auto alive = m_alive;
    m_revokingId = id;
    emit changed();
    const ApiResult result = co_await authApi::revokeSession(*m_api, id);
    if (!*alive)
        co_return;
    m_revokingId.clear();
    emit changed();
    if (result.ok) {
        m_toasts->success(m_localizer->translate(QStringLiteral("settings.security.revokeSuccess")));
        co_await reload();
    } else if (!result.error.sessionEnded) {
        // A failure that ended the session shows no toast here.
        m_toasts->error(
            m_localizer->describeApiError(result.error, QStringLiteral("settings.security.revokeFailed")));
    }
}

QCoro::Task<> ActiveSessionsViewModel::revokeOthers()
{
    // `canRevokeOthers` needs at least two rows, so the call is also refused before a first
    // successful load.
    if (!m_api || !canRevokeOthers())
        co_return;
    const auto alive = m_alive;
    m_revokingOthers = true;
    emit changed();
    const ApiResult result = co_await authApi::revokeOtherSessions(*m_api, m_refreshToken);
    if (!*alive)
        co_return;
    m_revokingOthers = false;
    emit changed();
    if (result.ok) {
        m_toasts->success(m_localizer->translate(QStringLiteral("settings.security.revokeOthersSuccess")));
        co_await reload();
    } else if (!result.error.sessionEnded) {
        m_toasts->error(
            m_localizer->describeApiError(result.error, QStringLiteral("settings.security.revokeFailed")));
    }
}

} // namespace nivola::client
