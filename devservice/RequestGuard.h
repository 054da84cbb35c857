#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace nivola::devservice {

// Looks at the head of every request on one connection before Qt's HTTP parser reads it, and
// refuses what that parser mishandles: a head without a size limit (it would read it all) and a
// request that declares both a length and chunked transfer coding (it would wait forever). Only
// heads are looked at; where a body ends is the parser's business, and the service says when it
// has taken a request (`requestTaken`), so the bytes after it start the next head.
class RequestGuard final : public QObject
{
    Q_OBJECT
public:
    // Must come before anyone else connects to the socket's readyRead.
    RequestGuard(QTcpSocket* socket, qsizetype maxHeadBytes);

    // Connects the bookkeeping that runs after the other readers of each readyRead; call once the
    // parser has the socket.
    void followOtherReaders();

    // The parser has taken a whole request from `socket`; its next bytes begin a new head.
    static void requestTaken(QTcpSocket* socket);

private:
    enum class Phase { Head, Body };

    void inspect();
    void settle();
    void scan(QByteArrayView bytes);
    void headComplete();
    void refuse(int status, const QByteArray& reason, const QString& code, const QString& message);
    void lingerThenClose();

    QTcpSocket* m_socket;
    qsizetype m_maxHeadBytes;
    Phase m_phase = Phase::Head;
    QByteArray m_head;
    // Unread bytes of the socket that were already looked at (or, in a body, passed over).
    qint64 m_accounted = 0;
    bool m_taken = false;
    bool m_refused = false;
};

// Hands every accepted connection to the HTTP server with a RequestGuard in front.
class GuardedTcpServer final : public QTcpServer
{
    Q_OBJECT
public:
    explicit GuardedTcpServer(qsizetype maxHeadBytes, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qsizetype m_maxHeadBytes;
};

} // namespace nivola::devservice
