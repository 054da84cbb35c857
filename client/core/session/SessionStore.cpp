/*
 * Keeps the signed-in user in memory and the matching entries in storage. Signing in and restoring
 * both end in setUser, which is where the user and the authenticated flag change together and
 * changed() is emitted. The storage pointers may be null, and each use tests for that. Coroutines
 * hold a QPointer to the store and test it after a wait before touching members again.
 */
#include "SessionStore.h"

#include "client/core/CredentialStore.h"
#include "client/core/EngineServices.h"
#include "client/core/KeyValueStorage.h"
#include "client/core/StorageKeys.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcSession, "session")

SessionStore::SessionStore(QObject* parent) : QObject(parent) {}

SessionStore::SessionStore(CredentialStore* credentials, KeyValueStorage* localStorage,
                           KeyValueStorage* sessionStorage, QObject* parent)
    : QObject(parent), m_credentials(credentials), m_localStorage(localStorage),
      m_sessionStorage(sessionStorage)
{}

SessionStore* SessionStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<SessionStore>(engine);
}

QVariantMap SessionStore::userMap() const
{
    return m_user ? m_user->toJson().toVariantMap() : QVariantMap();
}

void SessionStore::setUser(std::optional<CurrentUser> user)
{
    // Read before the move below, which would leave the argument's value unspecified.
    const bool authenticated = user.has_value();
    if (user == m_user && authenticated == m_authenticated)
        return;
    m_user = std::move(user);
    m_authenticated = authenticated;
    emit changed();
}

QCoro::Task<> SessionStore::setAuth(AuthResponse auth)
{
    QPointer<SessionStore> self(this);
    if (m_credentials) {
        QList<CredentialStore::Token> pair{{QString(storage_keys::kAccessToken), auth.accessToken},
                                           {QString(storage_keys::kRefreshToken), auth.refreshToken}};
        // The tokens go first: by the time changed() announces the user, this write has finished.
        co_await m_credentials->writeTokens(std::move(pair));
        if (!self)
            co_return;
    }
    if (m_localStorage)
        m_localStorage->setValue(
            QString(storage_keys::kUser),
            QString::fromUtf8(QJsonDocument(auth.user.toJson()).toJson(QJsonDocument::Compact)));
    setUser(auth.user);
}

// The merged record is written before setUser, so listeners to changed() that read local storage
// find the new values.
void SessionStore::updateUser(const QJsonObject& patch)
{
    if (!m_user)
        return;
    const CurrentUser merged = m_user->merged(patch);
    if (m_localStorage)
        m_localStorage->setValue(
            QString(storage_keys::kUser),
            QString::fromUtf8(QJsonDocument(merged.toJson()).toJson(QJsonDocument::Compact)));
    setUser(merged);
}

QCoro::Task<> SessionStore::initFromStorage()
{
    QPointer<SessionStore> self(this);
    // Whatever happens below, the session counts as restored afterwards.
    const auto restored = qScopeGuard([self] {
        // Runs on every exit, early ones included. After a successful restore changed() is emitted
        // twice: first for the user, with restored still false, then for restored itself.
        if (self && !self->m_restored) {
            self->m_restored = true;
            emit self->changed();
        }
    });
    const auto stored = m_localStorage ? m_localStorage->value(QString(storage_keys::kUser)) : std::nullopt;
    if (!stored || !m_credentials)
        co_return;
    const auto token = co_await m_credentials->readToken(QString(storage_keys::kAccessToken));
    // Only the token's presence matters here; its value is not used.
    if (!self || !token)
        co_return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // An unreadable entry means signed out; the client still starts.
        qCWarning(lcSession) << "the stored user is unreadable; starting signed out";
        co_return;
    }
    setUser(CurrentUser::fromJson(document.object()));
}

// Touches storage only. The user in memory stays signed in until setUser is called, as logout does
// afterwards.
QCoro::Task<> SessionStore::clearStoredSession()
{
    QPointer<SessionStore> self(this);
    if (m_localStorage)
        m_localStorage->remove(QString(storage_keys::kUser));
    if (m_sessionStorage)
        m_sessionStorage->remove(QString(storage_keys::kVoiceResume));
    if (m_credentials) {
        QStringList pair{QString(storage_keys::kAccessToken), QString(storage_keys::kRefreshToken)};
        co_await m_credentials->removeTokens(std::move(pair));
    }
}

QCoro::Task<> SessionStore::logout()
{
    QPointer<SessionStore> self(this);
    if (m_signOut.leaveVoiceChannel)
        m_signOut.leaveVoiceChannel();
    if (m_signOut.stopSignalR)
        m_signOut.stopSignalR();
    co_await clearStoredSession();
    // The reset steps are members, so they can be reached only while the store still exists.
    if (!self)
        co_return;
    for (const auto& reset : m_signOut.resetStores)
        reset();
    // Comes last, so listeners to changed() find the other stores already reset. During the resets
    // themselves the old user is still set.
    setUser(std::nullopt);
}

} // namespace nivola::client
