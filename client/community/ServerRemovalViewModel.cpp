/*
 * Holds the removal of one server behind a confirmation and then hands it to the server service.
 * The name and the ownership are looked up in the store on each call, so a rename or a new owner
 * alters what canConfirm() demands. deleting() decides whether the name must be typed;
 * ServerService::removeServer works out for itself whether to delete or leave.
 */
#include "ServerRemovalViewModel.h"

#include "ServerService.h"

#include "client/core/EngineServices.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

ServerRemovalViewModel::ServerRemovalViewModel(QObject* parent) : DialogViewModel(parent) {}

void ServerRemovalViewModel::resolveServices(QQmlEngine* engine)
{
    if (!m_service)
        setServices(registeredService<ServerService>(engine), registeredService<ServerStore>(engine),
                    registeredService<SessionStore>(engine));
}

void ServerRemovalViewModel::setServices(ServerService* service, ServerStore* servers, SessionStore* session)
{
    m_service = service;
    m_servers = servers;
    m_session = session;
    if (m_servers)
        connect(m_servers, &ServerStore::serversChanged, this, &ServerRemovalViewModel::changed);
    emit changed();
}

void ServerRemovalViewModel::setServerId(const QString& serverId)
{
    if (serverId == m_serverId)
        return;
    m_serverId = serverId;
    // Text typed for one server must not confirm the removal of another.
    m_confirmation.clear();
    emit changed();
}

QString ServerRemovalViewModel::serverName() const
{
    const auto server = m_servers ? m_servers->server(m_serverId) : std::nullopt;
    return server ? server->name : QString();
}

bool ServerRemovalViewModel::deleting() const
{
    const auto server = m_servers ? m_servers->server(m_serverId) : std::nullopt;
    // False also for an unknown server or without a session user.
    return server && m_session && m_session->user() && server->ownerId == m_session->user()->id;
}

void ServerRemovalViewModel::setConfirmation(const QString& text)
{
    if (text == m_confirmation)
        return;
    m_confirmation = text;
    emit changed();
}

bool ServerRemovalViewModel::canConfirm() const
{
    // A server that has left the store has no name here and cannot be confirmed; this also keeps
    // an empty text from matching an empty name.
    if (busy() || serverName().isEmpty())
        return false;
    // Exactly the name, letter case included; surrounding spaces do not count.
    return !deleting() || m_confirmation.trimmed() == serverName();
}

QCoro::Task<> ServerRemovalViewModel::run()
{
    if (!m_service || !canConfirm())
        co_return;
    QPointer<ServerService> service = m_service;
    // Copied, since the dialog can be given another server while the request runs.
    const QString serverId = m_serverId;
    const bool fromRail = m_fromRail;
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const BoolAction work = [=]() -> QCoro::Task<bool> {
        co_return co_await service->removeServer(serverId, fromRail);
    };
    co_await runAction(work);
}

} // namespace nivola::client
