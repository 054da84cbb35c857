/*
 * Keeps the list and indexes that lead to a live connection, without owning the connections. Group
 * membership is stored twice, in the registry's map and in the connection's own set, and join()
 * and leave() change both together. remove() must run before a connection is deleted, or the raw
 * pointers here would dangle.
 */
#include "HubRegistry.h"

#include "HubConnection.h"

namespace nivola::devservice {

void HubRegistry::add(HubConnection* connection)
{
    m_all.append(connection);
    m_byToken.insert(connection->token(), connection);
    m_byUser[connection->userId()].insert(connection);
}

void HubRegistry::remove(HubConnection* connection)
{
    if (!m_all.removeOne(connection))
        return;
    m_byToken.remove(connection->token());
    auto user = m_byUser.find(connection->userId());
    if (user != m_byUser.end()) {
        user->remove(connection);
        if (user->isEmpty())
            m_byUser.erase(user);
    }
    // A copy, because leave() removes names from the very set being walked.
    const QSet<QString> groups = connection->m_groups;
    for (const QString& group : groups)
        leave(connection, group);
}

QList<HubConnection*> HubRegistry::ofUser(const QString& userId) const
{
    const QSet<HubConnection*> connections = m_byUser.value(userId);
    return {connections.cbegin(), connections.cend()};
}

QList<HubConnection*> HubRegistry::inGroup(const QString& group) const
{
    const QSet<HubConnection*> connections = m_groups.value(group);
    return {connections.cbegin(), connections.cend()};
}

void HubRegistry::join(HubConnection* connection, const QString& group)
{
    // A removed connection may not join again, since nothing would take its pointer out of the
    // group later.
    if (m_byToken.value(connection->token()) != connection)
        return;
    connection->m_groups.insert(group);
    m_groups[group].insert(connection);
}

void HubRegistry::leave(HubConnection* connection, const QString& group)
{
    connection->m_groups.remove(group);
    auto members = m_groups.find(group);
    if (members == m_groups.end())
        return;
    members->remove(connection);
    if (members->isEmpty())
        m_groups.erase(members);
}

} // namespace nivola::devservice
