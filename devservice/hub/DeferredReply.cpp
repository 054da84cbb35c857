/*
 * Holds an HTTP responder so that a request can be answered after its handler has returned, either
 * whole through send or piece by piece straight on the socket. Both ways claim the same m_answered
 * flag, so whichever of send and beginStream comes first wins, and writeToStream writes nothing
 * until the flag is set.
 */
#include "DeferredReply.h"

#include <QHttpServerResponder>
#include <QTcpSocket>

namespace nivola::devservice {

// Members initialise in declaration order, so m_responder must stay declared before m_socket,
// which is read from it.
DeferredReply::DeferredReply(QHttpServerResponder&& responder)
    : m_responder(std::make_shared<QHttpServerResponder>(std::move(responder))),
      m_socket(m_responder->socket())
{}

bool DeferredReply::isOpen() const
{
    return !m_answered && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void DeferredReply::send(const Response& response)
{
    if (!isOpen())
        return;
    m_answered = true;
    writeResponse(*m_responder, response);
}

void DeferredReply::beginStream(const HeaderList& headers)
{
    if (!isOpen())
        return;
    m_answered = true;
    // Written by hand: no length, so the body runs until the connection ends.
    QByteArray head = "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [key, value] : headers)
        head += key + ": " + value + "\r\n";
    m_socket->write(head + "\r\n");
}

void DeferredReply::writeToStream(const QByteArray& bytes)
{
    if (m_answered && m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(bytes);
}

void DeferredReply::endStream(bool abruptly)
{
    if (!m_socket)
        return;
    if (abruptly)
        m_socket->abort();
    else
        m_socket->disconnectFromHost();
}

} // namespace nivola::devservice
