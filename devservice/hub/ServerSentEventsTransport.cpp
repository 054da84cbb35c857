/*
 * Streams hub records to a client as server-sent events over one deferred reply, which the
 * constructor opens and end() finishes for both close and drop.
 */
#include "ServerSentEventsTransport.h"

#include <QTcpSocket>

namespace nivola::devservice {

ServerSentEventsTransport::ServerSentEventsTransport(DeferredReply reply, QObject* parent)
    : HubTransport(parent), m_reply(std::move(reply))
{
    if (QTcpSocket* socket = m_reply.socket())
        connect(socket, &QAbstractSocket::disconnected, this, [this] {
            if (!m_ending)
                emit lost();
        });
    m_reply.beginStream(
        {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}});
}

QByteArray ServerSentEventsTransport::event(const QByteArray& payload)
{
    QByteArray text;
    // "a\r\nb" becomes "data: a\r\ndata: b\r\n\r\n": the chopped '\r' avoids a doubled one, and
    // the blank line completes the event.
    for (const QByteArray& line : payload.split('\n'))
        text += "data: " + (line.endsWith('\r') ? line.chopped(1) : line) + "\r\n";
    return text + "\r\n";
}

void ServerSentEventsTransport::send(const QByteArray& payload)
{
    if (!m_ending)
        m_reply.writeToStream(event(payload));
}

void ServerSentEventsTransport::close()
{
    end(false);
}

void ServerSentEventsTransport::drop()
{
    end(true);
}

void ServerSentEventsTransport::end(bool abruptly)
{
    if (m_ending)
        return;
    // Set before the stream ends, so a disconnect caused by our own ending is not reported as
    // lost.
    m_ending = true;
    m_reply.endStream(abruptly);
    deleteLater();
}

} // namespace nivola::devservice
