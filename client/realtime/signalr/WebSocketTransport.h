#pragma once

#include "Transport.h"

#include <QPointer>
#include <QWebSocket>

namespace nivola::signalr {

class Latch;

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
    // Released when the opening under way has an outcome, or is given up.
    QPointer<Latch> m_opening;
};

} // namespace nivola::signalr
