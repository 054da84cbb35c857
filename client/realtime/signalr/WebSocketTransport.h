#pragma once

#include "Transport.h"

#include <QWebSocket>

namespace nivola::signalr {

class WebSocketTransport final : public Transport
{
    Q_OBJECT
public:
    explicit WebSocketTransport(QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> open(QUrl url, QString accessToken) override;
    void send(const QByteArray& data) override;
    void stop() override;
    [[nodiscard]] TransportKind kind() const override { return TransportKind::WebSockets; }

private:
    QWebSocket m_socket;
    bool m_open = false;
};

} // namespace nivola::signalr
