#pragma once

#include "../Http.h"

#include <QPointer>
#include <QTcpSocket>

#include <memory>

class QHttpServerResponder;

namespace nivola::devservice {

// An HTTP answer given later than the request (a parked poll, an event stream). The client may
// have gone by then, so every write checks that its socket is still there.
class DeferredReply
{
public:
    explicit DeferredReply(QHttpServerResponder&& responder);

    // Neither answered yet nor abandoned by the client.
    [[nodiscard]] bool isOpen() const;
    // Answers once; later calls and calls after the client left do nothing.
    void send(const Response& response);

    // For a streamed answer: the status line and headers now, the body in pieces later.
    void beginStream(const HeaderList& headers);
    void writeToStream(const QByteArray& bytes);
    // Ends the stream after what is written has gone out, or at once when `abruptly`.
    void endStream(bool abruptly);

    [[nodiscard]] QTcpSocket* socket() const { return m_socket; }

private:
    std::shared_ptr<QHttpServerResponder> m_responder;
    QPointer<QTcpSocket> m_socket;
    bool m_answered = false;
};

} // namespace nivola::devservice
