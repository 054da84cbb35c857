#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace nivola::devservice {

class HubConnection;

// The live connections, found by id, by the token clients use, by user, and by group.
class HubRegistry
{
public:
    void add(HubConnection* connection);
    // Also takes the connection out of all its groups.
    void remove(HubConnection* connection);

    [[nodiscard]] HubConnection* byToken(const QString& token) const { return m_byToken.value(token); }
    // In the order they were negotiated.
    [[nodiscard]] const QList<HubConnection*>& all() const { return m_all; }
    [[nodiscard]] QList<HubConnection*> ofUser(const QString& userId) const;
    [[nodiscard]] QList<HubConnection*> inGroup(const QString& group) const;

    void join(HubConnection* connection, const QString& group);
    void leave(HubConnection* connection, const QString& group);

private:
    QList<HubConnection*> m_all;
    QHash<QString, HubConnection*> m_byToken;
    QHash<QString, QSet<HubConnection*>> m_byUser;
    QHash<QString, QSet<HubConnection*>> m_groups;
};

} // namespace nivola::devservice
