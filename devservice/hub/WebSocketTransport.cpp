#include "WebSocketTransport.h"

#include <QTimer>

namespace nivola::devservice {

namespace {

// A socket that has sent its close frame stays until the peer answers it, or a while at most, so
// the frame is not lost with the socket.
void releaseAfterClosing(QWebSocket* socket)
{
    socket->setParent(nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(5000, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace

WebSocketTransport::WebSocketTransport(std::unique_ptr<QWebSocket> socket, qint64 maxMessageBytes,
                                       QObject* parent)
    : HubTransport(parent), m_socket(socket.release())
{
    m_socket->setParent(this);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { emit received(message.toUtf8()); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &HubTransport::received);
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        if (!m_ending)
            emit lost();
    });
}

void WebSocketTransport::send(const QByteArray& payload)
{
    if (!m_ending)
        m_socket->sendTextMessage(QString::fromUtf8(payload));
}

void WebSocketTransport::close()
{
    if (m_ending)
        return;
    m_ending = true;
    m_socket->disconnect(this);
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    releaseAfterClosing(m_socket);
    deleteLater();
}

void WebSocketTransport::drop()
{
    if (m_ending)
        return;
    m_ending = true;
    m_socket->disconnect(this);
    // No close frame: the client sees the connection break.
    m_socket->abort();
    deleteLater();
}

void WebSocketTransport::refuse(std::unique_ptr<QWebSocket> socket, const QString& reason)
{
    QWebSocket* raw = socket.release();
    raw->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    releaseAfterClosing(raw);
}

} // namespace nivola::devservice
