/*
 * Keeps a nickname draft and a mentions switch in step with the signed-in user's member record in
 * the active server. The server store's signals lead to sync(), which picks the server, compares
 * the stored nickname with the last one seen and emits changed. Edits go the other way, through
 * the settings actions, and canSaveNickname() and mentionsEnabled() look the member up in the
 * store on each call.
 */
#include "ServerPreferencesViewModel.h"

#include "ServerSettingsActions.h"

#include "client/core/EngineServices.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

ServerPreferencesViewModel::ServerPreferencesViewModel(QObject* parent) : DialogViewModel(parent) {}

void ServerPreferencesViewModel::resolveServices(QQmlEngine* engine)
{
    if (!m_actions)
        setServices(registeredService<ServerSettingsActions>(engine), registeredService<ServerStore>(engine));
}

void ServerPreferencesViewModel::setServices(ServerSettingsActions* actions, ServerStore* servers)
{
    m_actions = actions;
    m_servers = servers;
    if (!m_servers)
        return;
    connect(m_servers, &ServerStore::activeServerIdChanged, this, &ServerPreferencesViewModel::sync);
    connect(m_servers, &ServerStore::serversChanged, this, &ServerPreferencesViewModel::sync);
    connect(m_servers, &ServerStore::membersChanged, this, [this](const QString& serverId) {
        if (serverId == m_serverId)
            sync();
    });
    sync();
}

std::optional<MemberInfo> ServerPreferencesViewModel::ownMember() const
{
    if (!m_servers || !m_actions)
        return std::nullopt;
    const QString self = m_actions->userId();
    for (const MemberInfo& member : m_servers->members(m_serverId)) {
        if (member.userId == self)
            return member;
    }
    return std::nullopt;
}

QString ServerPreferencesViewModel::currentNickname() const
{
    const auto member = ownMember();
    return member ? member->nickname.value_or(QString()) : QString();
}

void ServerPreferencesViewModel::sync()
{
    // An active id whose server is not in the store counts as none, which makes available() false.
    const QString active =
        m_servers && m_servers->server(m_servers->activeServerId()) ? m_servers->activeServerId() : QString();
    const bool serverChanged = active != m_serverId;
    // Set before currentNickname(), which searches the members of m_serverId.
    m_serverId = active;
    const QString stored = currentNickname();
    // A draft survives unrelated changes: with "Bob" stored and "Bobby" typed, another member's
    // update leaves "Bobby", while a stored change to "Rob" replaces it.
    if (serverChanged || stored != m_storedNickname) {
        m_storedNickname = stored;
        m_nickname = stored;
    }
    emit changed();
}

QString ServerPreferencesViewModel::serverName() const
{
    const auto server = m_servers ? m_servers->server(m_serverId) : std::nullopt;
    return server ? server->name : QString();
}

void ServerPreferencesViewModel::setNickname(const QString& nickname)
{
    const QString limited = nickname.left(kMaxNicknameLength);
    if (limited == m_nickname)
        return;
    m_nickname = limited;
    emit changed();
}

bool ServerPreferencesViewModel::canSaveNickname() const
{
    // Clearing a stored nickname counts as a change; spaces alone where none is stored do not, as
    // both sides are then empty.
    return available() && !busy() && m_nickname.trimmed() != currentNickname();
}

bool ServerPreferencesViewModel::mentionsEnabled() const
{
    const auto member = ownMember();
    // Until the member record is known the switch reads as on, so setMentionsEnabled(true) sends
    // nothing then.
    return member ? member->mentionsEnabled : true;
}

void ServerPreferencesViewModel::setMentionsEnabled(bool enabled)
{
    if (m_actions && available() && enabled != mentionsEnabled())
        m_actions->setMentionsEnabled(m_serverId, enabled);
}

QCoro::Task<> ServerPreferencesViewModel::runSaveNickname()
{
    if (!m_actions || !canSaveNickname())
        co_return;
    QPointer<ServerSettingsActions> actions = m_actions;
    // Copied because sync() can change the server and the draft while the request runs.
    const QString serverId = m_serverId;
    const QString nickname = m_nickname.trimmed();
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const BoolAction work = [=]() -> QCoro::Task<bool> {
        co_return co_await actions->setNickname(serverId, nickname);
    };
    co_await runAction(work);
}

} // namespace nivola::client
