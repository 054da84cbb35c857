#include "WebSocketTransport.h"

#include "Latch.h"

#include <QNetworkRequest>

namespace nivola::signalr {

WebSocketTransport::WebSocketTransport(QObject* parent) : Transport(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& text) { emit received(text.toUtf8()); });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, &Transport::received);
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        if (!m_open)
            return;
        m_open = false;
        const auto code = m_socket.closeCode();
        const bool clean =
            code == QWebSocketProtocol::CloseCodeNormal || code == QWebSocketProtocol::CloseCodeGoingAway;
        finish(clean ? QString()
                     : QStringLiteral("WebSocket closed with status code: %1 (%2).")
                           .arg(int(code))
                           .arg(m_socket.closeReason().isEmpty() ? m_socket.errorString()
                                                                 : m_socket.closeReason()));
    });
}

QCoro::Task<std::optional<QString>> WebSocketTransport::open(QUrl url, QString accessToken)
{
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QNetworkRequest request(url);
    // The token travels in a header rather than the address, where proxies and logs would keep it.
    if (!accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    QPointer<WebSocketTransport> self(this);
    // The opening ends when the socket connects or fails, or when `stop` gives it up; how long it
    // may take is the connection's business.
    Latch settled;
    m_opening = &settled;
    connect(&m_socket, &QWebSocket::connected, &settled, &Latch::release);
    connect(&m_socket, &QWebSocket::disconnected, &settled, &Latch::release);
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &settled,
            &Latch::release);
    m_socket.open(request);
    co_await settled.wait();
    if (!self)
        co_return QStringLiteral("The transport was destroyed while connecting.");
    m_opening = nullptr;
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        const QString error = m_socket.errorString();
        m_socket.abort();
        co_return QStringLiteral("WebSocket failed to connect: ") + error;
    }
    m_open = true;
    co_return std::nullopt;
}

void WebSocketTransport::send(const QByteArray& data)
{
    if (!m_open)
        return;
    m_socket.sendTextMessage(QString::fromUtf8(data));
    // Out now rather than on a later turn of the event loop: an invocation waits for nothing else,
    // and the later turn costs a wake-up and a poll of its own.
    m_socket.flush();
}

void WebSocketTransport::stop()
{
    if (!m_open) {
        // Still connecting: give up the attempt, so that the opening returns now.
        m_socket.abort();
        if (m_opening)
            m_opening->release();
        finish({});
        return;
    }
    m_open = false;
    m_socket.close();
    finish({});
}

} // namespace nivola::signalr
