/*
 * Carries a presence or profile change to the stores that show it. A chosen presence is applied
 * locally first and sent afterwards, and a failed request does not undo it. A profile update is
 * turned into two patches, one with the user's own field names and one with the author names used
 * in messages, and handed to the stores in turn.
 */
#include "UserPresence.h"

#include "client/core/EngineServices.h"

#include "SessionStore.h"

#include "client/core/KeyValueStorage.h"
#include "client/core/StorageKeys.h"
#include "client/core/api/ApiClient.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"

#include <QJsonDocument>

namespace nivola::client {

UserPresence::UserPresence(ApiClient& api, Stores stores, QObject* parent)
    : QObject(parent), m_api(api), m_stores(stores)
{}

UserPresence* UserPresence::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<UserPresence>(engine);
}

// Qt's JSON calls make an unreadable entry an empty object and a missing id an empty string, so no
// separate error check is needed.
QString UserPresence::ownUserId() const
{
    const auto stored = m_stores.localStorage.value(QString(storage_keys::kUser));
    if (!stored)
        return {};
    return QJsonDocument::fromJson(stored->toUtf8()).object().value(QLatin1StringView("id")).toString();
}

QCoro::Task<> UserPresence::setPresence(QString value)
{
    if (!PresencePreferenceStore::isPresence(value))
        co_return;
    // Saved before the user check, so a choice made while signed out is kept as well.
    m_stores.preference.setPreference(value);
    const auto& user = m_stores.session.user();
    if (!user)
        co_return;
    // Only the shown and sent status becomes "offline"; the preference above keeps the real
    // choice, which publishPresencePreference can send later.
    const QString effective = m_stores.hub.isOffline() ? QStringLiteral("offline") : value;
    // Copied because user refers to the session store's own record, which updateUser replaces on
    // the next line.
    const QString userId = user->id;
    m_stores.session.updateUser(QJsonObject{{QStringLiteral("status"), effective}});
    m_stores.servers.updateMemberStatus(userId, effective);

    QPointer<UserPresence> self(this);
    const QJsonObject body{{QStringLiteral("status"), effective}};
    // Counts requests rather than setting a flag, as choices can overlap. Two at once take it 0,
    // 1, 2, 1, 0, and savingChanged is emitted only on the first step and the last.
    if (m_saving++ == 0)
        emit savingChanged();
    const ApiResult result = co_await m_api.patch(QStringLiteral("/users/me"), body);
    if (!self)
        co_return;
    if (--m_saving == 0)
        emit savingChanged();
    // The local change stays even when the service did not take it.
    if (!result.ok && !result.error.sessionEnded)
        m_stores.toasts.error(m_stores.localizer.translate(QStringLiteral("presence.error.updateFailed")));
}

QCoro::Task<> UserPresence::publishPresencePreference()
{
    QPointer<UserPresence> self(this);
    const QString preference = m_stores.preference.preference();
    const QJsonObject body{{QStringLiteral("status"), preference}};
    const auto response = co_await m_api.fetchWithAuth(
        QByteArrayLiteral("PATCH"), QStringLiteral("/users/me"), body, ApiClient::FetchOptions{});
    Q_UNUSED(response);
    if (!self)
        co_return;
    // Looked up after the wait: if the stored user was removed meanwhile, the id is empty and no
    // member is touched.
    const QString userId = ownUserId();
    if (!userId.isEmpty())
        m_stores.servers.updateMemberStatus(userId, preference);
}

void UserPresence::applyUserProfileUpdate(const QJsonObject& update)
{
    const QString userId = update.value(QLatin1StringView("userId")).toString();
    if (userId.isEmpty())
        return;
    // The user's own fields, and the same under the names messages give their author.
    QJsonObject profile;
    QJsonObject author;
    const auto take = [&](QLatin1StringView key, const QString& authorKey) {
        profile.insert(key, update.value(key));
        author.insert(authorKey, update.value(key));
    };
    // Names are taken only as strings, so a null name is ignored. The avatar is tested by key
    // alone, because null is a real value there and means it was removed.
    if (update.value(QLatin1StringView("displayName")).isString())
        take(QLatin1StringView("displayName"), QStringLiteral("authorDisplayName"));
    if (update.contains(QLatin1StringView("avatarUrl")))
        take(QLatin1StringView("avatarUrl"), QStringLiteral("authorAvatarUrl"));
    if (update.value(QLatin1StringView("username")).isString())
        take(QLatin1StringView("username"), QStringLiteral("authorUsername"));
    // The session holds only the signed-in user, so another user's profile must not be merged into
    // it.
    if (userId == ownUserId())
        m_stores.session.updateUser(profile);
    m_stores.servers.updateMemberProfile(userId, profile);
    m_stores.messages.updateAuthorProfile(userId, author);
    m_stores.conversations.updateUserProfile(userId, author);
    // Friends and voice participants join this fan-out as their stores arrive.
}

} // namespace nivola::client
