#pragma once

#include "DeferredReply.h"
#include "HubTransport.h"

namespace nivola::devservice {

// Records as events of one open text/event-stream answer; the client sends by separate POSTs.
class ServerSentEventsTransport final : public HubTransport
{
    Q_OBJECT
public:
    explicit ServerSentEventsTransport(DeferredReply reply, QObject* parent = nullptr);

    [[nodiscard]] HubTransportKind kind() const override { return HubTransportKind::ServerSentEvents; }
    void send(const QByteArray& payload) override;
    void close() override;
    void drop() override;

    // One event: a "data:" line per line of the payload, then a blank line.
    [[nodiscard]] static QByteArray event(const QByteArray& payload);

private:
    void end(bool abruptly);

    DeferredReply m_reply;
    bool m_ending = false;
};

} // namespace nivola::devservice
