/*
 * Maps transport kinds to names and objects, and gives the transports a shared way to report their
 * end.
 */
#include "Transport.h"

#include "HttpTransport.h"
#include "WebSocketTransport.h"

#include <QTimer>

namespace nivola::signalr {

QString transportName(TransportKind kind)
{
    switch (kind) {
    case TransportKind::WebSockets:
        return QStringLiteral("WebSockets");
    case TransportKind::ServerSentEvents:
        return QStringLiteral("ServerSentEvents");
    case TransportKind::LongPolling:
        return QStringLiteral("LongPolling");
    }
    return {};
}

// The caller's parent owns the new transport; a value outside the enumerators gives null.
Transport* createTransport(TransportKind kind, QNetworkAccessManager& network, QObject* parent)
{
    switch (kind) {
    case TransportKind::WebSockets:
        return new WebSocketTransport(parent);
    case TransportKind::ServerSentEvents:
        return new ServerSentEventsTransport(network, parent);
    case TransportKind::LongPolling:
        return new LongPollingTransport(network, parent);
    }
    return nullptr;
}

void Transport::finish(const QString& error)
{
    if (m_finished)
        return;
    // Set before the timer fires, so a second call in the same turn is dropped and the first error
    // wins.
    m_finished = true;
    QTimer::singleShot(0, this, [this, error] { emit closed(error); });
}

} // namespace nivola::signalr
