#pragma once

#include "HubProtocol.h"
#include "HubTransport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace nivola::devservice {

// One negotiated client connection: who it is, how it is reached, where its handshake stands and
// which groups it is in.
class HubConnection final : public QObject
{
    Q_OBJECT
public:
    HubConnection(QString id, QString token, QString userId, QString sessionId, qsizetype maxRecordBytes,
                  QObject* parent = nullptr);

    [[nodiscard]] const QString& id() const { return m_id; }
    // What the client names the connection by in transport requests.
    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] const QString& userId() const { return m_userId; }
    // The sign-in session of the token it was negotiated with; empty for a token bound to none.
    [[nodiscard]] const QString& sessionId() const { return m_sessionId; }

    [[nodiscard]] HubTransport* transport() const { return m_transport; }
    // Takes the transport over and sends what was queued before it came.
    void attach(HubTransport* transport);
    // Releases the transport to finish on its own.
    HubTransport* detach();

    void send(const QByteArray& payload);

    [[nodiscard]] bool handshakeCompleted() const { return m_handshakeCompleted; }
    void completeHandshake() { m_handshakeCompleted = true; }
    [[nodiscard]] bool isEnded() const { return m_ended; }
    void markEnded() { m_ended = true; }

    [[nodiscard]] hubprotocol::RecordReader& reader() { return m_reader; }

    // Liveness: anything from the client counts.
    void touch() { m_sinceHeard.restart(); }
    [[nodiscard]] qint64 silentForMs() const { return m_sinceHeard.elapsed(); }

    [[nodiscard]] const QSet<QString>& groups() const { return m_groups; }

private:
    friend class HubRegistry;

    QString m_id;
    QString m_token;
    QString m_userId;
    QString m_sessionId;
    QPointer<HubTransport> m_transport;
    QByteArray m_unsent;
    hubprotocol::RecordReader m_reader;
    QElapsedTimer m_sinceHeard;
    QSet<QString> m_groups;
    bool m_handshakeCompleted = false;
    bool m_ended = false;
};

} // namespace nivola::devservice
