/*
 * Separates a client's identity from the transport that carries its bytes, so payloads sent before
 * a transport arrives wait in m_unsent until attach hands them over in one piece.
 */
#include "HubConnection.h"

namespace nivola::devservice {

HubConnection::HubConnection(QString id, QString token, QString userId, QString sessionId,
                             qsizetype maxRecordBytes, QObject* parent)
    : QObject(parent), m_id(std::move(id)), m_token(std::move(token)), m_userId(std::move(userId)),
      m_sessionId(std::move(sessionId)), m_reader(maxRecordBytes)
{
    m_sinceHeard.start();
}

void HubConnection::attach(HubTransport* transport)
{
    m_transport = transport;
    transport->setParent(this);
    if (!m_unsent.isEmpty())
        transport->send(std::exchange(m_unsent, {}));
}

HubTransport* HubConnection::detach()
{
    HubTransport* transport = m_transport;
    m_transport.clear();
    return transport;
}

void HubConnection::send(const QByteArray& payload)
{
    // Once ended with no transport, nothing is queued any more; a transport still attached gets
    // its last payloads.
    if (m_ended && !m_transport)
        return;
    if (m_transport)
        m_transport->send(payload);
    else
        m_unsent += payload;
}

} // namespace nivola::devservice
