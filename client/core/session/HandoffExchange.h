#pragma once

#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <functional>

namespace nivola::client {

class ApiClient;
class SessionStore;
class ToastStore;
class Localizer;

// Trades a handoff code from the web site for a session. A code is exchanged at most once per
// run; a failed one is forgotten so it can be tried again.
class HandoffExchange : public QObject
{
    Q_OBJECT
public:
    using InviteOpener = std::function<void(const QString& inviteCode)>;

    HandoffExchange(ApiClient& api, SessionStore& session, ToastStore& toasts, Localizer& localizer,
                    QObject* parent = nullptr);

    // Opens invites that arrive with a successful exchange.
    void setInviteOpener(InviteOpener opener) { m_openInvite = std::move(opener); }

    QCoro::Task<> exchange(QString code, QString inviteCode = {});

private:
    ApiClient& m_api;
    SessionStore& m_session;
    ToastStore& m_toasts;
    Localizer& m_localizer;
    InviteOpener m_openInvite;
    QSet<QString> m_claimed; // in progress or done
};

} // namespace nivola::client
