#pragma once

#include "DeferredReply.h"
#include "HubTransport.h"

#include <QTimer>

#include <optional>

namespace nivola::devservice {

// Records as answers to the client's repeated GETs: a poll is held until something is queued or
// the poll time runs out. After the end, the next poll learns it by 204.
class LongPollingTransport final : public HubTransport
{
    Q_OBJECT
public:
    // `linger`: how long an ended transport waits for the poll that learns of the end.
    LongPollingTransport(int pollTimeoutMs, int lingerMs, QObject* parent = nullptr);

    [[nodiscard]] HubTransportKind kind() const override { return HubTransportKind::LongPolling; }
    void send(const QByteArray& payload) override;
    void close() override;
    void drop() override;
    [[nodiscard]] bool holdsClientRequest() const override { return m_parked && m_parked->isOpen(); }

    void poll(DeferredReply reply);

private:
    void answerParked();
    void answerEnded(DeferredReply& reply);
    void end();

    int m_pollTimeoutMs;
    int m_lingerMs;
    QTimer m_pollTimer;
    std::optional<DeferredReply> m_parked;
    QByteArray m_queue;
    bool m_firstPoll = true;
    bool m_flushScheduled = false;
    bool m_ended = false;
};

} // namespace nivola::devservice
