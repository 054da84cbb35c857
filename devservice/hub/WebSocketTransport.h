#pragma once

#include "HubTransport.h"

#include <QWebSocket>

#include <memory>

namespace nivola::devservice {

// Records as text frames of one WebSocket.
class WebSocketTransport final : public HubTransport
{
    Q_OBJECT
public:
    WebSocketTransport(std::unique_ptr<QWebSocket> socket, qint64 maxMessageBytes, QObject* parent = nullptr);

    [[nodiscard]] HubTransportKind kind() const override { return HubTransportKind::WebSockets; }
    void send(const QByteArray& payload) override;
    void close() override;
    void drop() override;

    // Turns a socket away with a close frame (policy violation) and lets it go.
    static void refuse(std::unique_ptr<QWebSocket> socket, const QString& reason);

private:
    QWebSocket* m_socket;
    bool m_ending = false;
};

} // namespace nivola::devservice
