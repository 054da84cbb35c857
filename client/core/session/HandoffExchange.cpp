/*
 * Exchanges a handoff code for a session, signs the user in through the session store, and only
 * then opens an invite that came along.
 */
#include "HandoffExchange.h"

#include "SessionStore.h"

#include "client/core/api/ApiClient.h"
#include "client/core/api/AuthApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ToastStore.h"

namespace nivola::client {

HandoffExchange::HandoffExchange(ApiClient& api, SessionStore& session, ToastStore& toasts,
                                 Localizer& localizer, QObject* parent)
    : QObject(parent), m_api(api), m_session(session), m_toasts(toasts), m_localizer(localizer)
{}

QCoro::Task<> HandoffExchange::exchange(QString code, QString inviteCode)
{
    code = code.trimmed();
    if (code.isEmpty() || m_claimed.contains(code))
        co_return;
    // Claimed before the first suspension, so a second call with the same code returns at once
    // while the request is still running.
    m_claimed.insert(code);
    QPointer<HandoffExchange> self(this);

    const ApiResult result = co_await authApi::exchangeHandoff(m_api, code);
    if (!self)
        co_return;
    // A successful reply whose body does not parse as an AuthResponse is treated like a failed
    // request.
    const auto auth = result.ok ? AuthResponse::fromJson(result.value) : std::nullopt;
    if (!auth) {
        m_claimed.remove(code);
        if (!result.error.sessionEnded)
            m_toasts.error(m_localizer.describeApiError(result.error, QStringLiteral("app.handoff.failed")));
        co_return;
    }
    co_await m_session.setAuth(*auth);
    // The opener is a member, so self is tested again after the second wait.
    if (self && !inviteCode.trimmed().isEmpty() && m_openInvite)
        m_openInvite(inviteCode.trimmed());
}

} // namespace nivola::client
