#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace nivola::devservice {

enum class HubTransportKind { WebSockets, ServerSentEvents, LongPolling };

[[nodiscard]] QString transportName(HubTransportKind kind);
[[nodiscard]] std::optional<HubTransportKind> transportFromName(const QString& name);

// How records travel to one client. A transport outlives its connection until its last bytes are
// out (a close handshake, a final poll), then deletes itself.
class HubTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual HubTransportKind kind() const = 0;
    // One or more records for the client.
    virtual void send(const QByteArray& payload) = 0;
    // Ends after what is queued has gone out.
    virtual void close() = 0;
    // Ends at once, as a network failure would.
    virtual void drop() = 0;
    // An open request of the client shows it is still there even while it sends nothing.
    [[nodiscard]] virtual bool holdsClientRequest() const { return false; }

signals:
    // Bytes from the client over the transport itself (WebSockets only; the HTTP transports
    // receive through separate requests).
    void received(const QByteArray& bytes);
    // The client went away.
    void lost();
};

} // namespace nivola::devservice
