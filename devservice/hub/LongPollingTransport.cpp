#include "LongPollingTransport.h"

#include <utility>

namespace nivola::devservice {

namespace {

Response payloadAnswer(QByteArray payload)
{
    return Response::bytes(std::move(payload), "application/octet-stream");
}

} // namespace

LongPollingTransport::LongPollingTransport(int pollTimeoutMs, int lingerMs, QObject* parent)
    : HubTransport(parent), m_pollTimeoutMs(pollTimeoutMs), m_lingerMs(lingerMs)
{
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &LongPollingTransport::answerParked);
}

void LongPollingTransport::poll(DeferredReply reply)
{
    // A client polls one at a time; an older poll still held was abandoned.
    if (m_parked) {
        m_pollTimer.stop();
        m_parked->send(payloadAnswer({}));
        m_parked.reset();
    }
    if (m_ended) {
        answerEnded(reply);
        return;
    }
    // The first poll answers at once, so the client knows the transport is up.
    if (m_firstPoll || !m_queue.isEmpty()) {
        m_firstPoll = false;
        reply.send(payloadAnswer(std::exchange(m_queue, {})));
        return;
    }
    m_parked.emplace(std::move(reply));
    m_pollTimer.start(m_pollTimeoutMs);
}

void LongPollingTransport::send(const QByteArray& payload)
{
    if (m_ended)
        return;
    m_queue += payload;
    // Records sent in one go leave in one answer.
    if (m_parked && !m_flushScheduled) {
        m_flushScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_flushScheduled = false;
            if (!m_ended && m_parked)
                answerParked();
        });
    }
}

void LongPollingTransport::answerParked()
{
    m_pollTimer.stop();
    if (!m_parked)
        return;
    // A client that gave up its poll gets what is queued with its next one.
    if (!m_parked->isOpen()) {
        m_parked.reset();
        return;
    }
    DeferredReply reply = std::move(*m_parked);
    m_parked.reset();
    if (m_ended)
        answerEnded(reply);
    else
        reply.send(payloadAnswer(std::exchange(m_queue, {})));
}

// What is still queued goes out first; the poll after it gets 204 and the transport is done.
void LongPollingTransport::answerEnded(DeferredReply& reply)
{
    if (!m_queue.isEmpty()) {
        reply.send(payloadAnswer(std::exchange(m_queue, {})));
        return;
    }
    reply.send(Response::noContent());
    deleteLater();
}

void LongPollingTransport::close()
{
    end();
}

void LongPollingTransport::drop()
{
    m_queue.clear();
    end();
}

void LongPollingTransport::end()
{
    if (m_ended)
        return;
    m_ended = true;
    QTimer::singleShot(m_lingerMs, this, &QObject::deleteLater);
    if (m_parked)
        answerParked();
}

} // namespace nivola::devservice
