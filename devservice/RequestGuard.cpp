#include "RequestGuard.h"

#include "Http.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace nivola::devservice {

namespace {

// How long a refused connection keeps swallowing what the client still sends, so the refusal
// reaches it before the connection ends.
constexpr int kLingerMs = 2000;

bool isLeadingWhitespace(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v';
}

} // namespace

RequestGuard::RequestGuard(QTcpSocket* socket, qsizetype maxHeadBytes)
    : QObject(socket), m_socket(socket), m_maxHeadBytes(maxHeadBytes)
{
    connect(socket, &QTcpSocket::readyRead, this, &RequestGuard::inspect);
}

void RequestGuard::followOtherReaders()
{
    connect(m_socket, &QTcpSocket::readyRead, this, &RequestGuard::settle);
}

void RequestGuard::requestTaken(QTcpSocket* socket)
{
    auto* guard = socket ? socket->findChild<RequestGuard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!guard)
        return;
    guard->m_phase = Phase::Head;
    guard->m_head.clear();
    guard->m_taken = true;
}

// Runs first on every readyRead: looks at the bytes that arrived since the last time.
void RequestGuard::inspect()
{
    if (m_refused)
        return;
    const qint64 available = m_socket->bytesAvailable();
    const qint64 fresh = available - m_accounted;
    m_accounted = available;
    m_taken = false;
    if (fresh <= 0 || m_phase == Phase::Body)
        return;
    const QByteArray unread = m_socket->peek(available);
    scan(QByteArrayView(unread).last(std::min<qsizetype>(fresh, unread.size())));
}

// Runs after the parser: whatever it left unread was looked at already, unless it took a request
// meanwhile; then the unread bytes start a new head, and the next inspection looks at all of them.
void RequestGuard::settle()
{
    m_accounted = m_taken ? 0 : m_socket->bytesAvailable();
    m_taken = false;
}

void RequestGuard::scan(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (m_phase != Phase::Head || m_refused)
            return;
        // The parser skips blank space before a request line, as left over from a previous one.
        if (m_head.isEmpty() && isLeadingWhitespace(c))
            continue;
        m_head.append(c);
        if (m_head.size() > m_maxHeadBytes) {
            refuse(431, "Request Header Fields Too Large", QStringLiteral("common.headers_too_large"),
                   QStringLiteral("The request head is larger than %1 bytes.").arg(m_maxHeadBytes));
            return;
        }
        // The head ends with an empty line; bare line feeds count as line ends too.
        if (c == '\n' && (m_head.endsWith("\n\r\n") || m_head.endsWith("\n\n")))
            headComplete();
    }
}

void RequestGuard::headComplete()
{
    bool hasLength = false;
    bool hasTransferCoding = false;
    const QList<QByteArray> lines = m_head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        hasLength = hasLength || name == "content-length";
        hasTransferCoding = hasTransferCoding || name == "transfer-encoding";
    }
    m_head.clear();
    // Two framings at once are how requests get smuggled past one reader to another.
    if (hasLength && hasTransferCoding) {
        refuse(400, "Bad Request", QStringLiteral("common.request_invalid"),
               QStringLiteral("A request must not declare both Content-Length and Transfer-Encoding."));
        return;
    }
    m_phase = Phase::Body;
}

void RequestGuard::refuse(int status, const QByteArray& reason, const QString& code, const QString& message)
{
    m_refused = true;
    // Nobody else reads this connection any more.
    disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const Response response = Response::error(status, code, message);
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                    "\r\nContent-Type: application/json\r\nX-Content-Type-Options: nosniff\r\n"
                    "Connection: close\r\nContent-Length: " +
                    QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body);
    lingerThenClose();
}

void RequestGuard::lingerThenClose()
{
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    const auto discard = [socket = m_socket] { socket->skip(socket->bytesAvailable()); };
    discard();
    connect(m_socket, &QTcpSocket::readyRead, this, discard);
    // Once the answer is out, the client sees the end of it; what it still sends is dropped.
    const auto endOutput = [socket = m_socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    connect(m_socket, &QTcpSocket::bytesWritten, this, endOutput);
    endOutput();
    QTimer::singleShot(kLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
}

GuardedTcpServer::GuardedTcpServer(qsizetype maxHeadBytes, QObject* parent)
    : QTcpServer(parent), m_maxHeadBytes(maxHeadBytes)
{}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto* guard = new RequestGuard(socket, m_maxHeadBytes);
    // The HTTP server connects its reader here, after the guard's inspection.
    addPendingConnection(socket);
    guard->followOtherReaders();
}

} // namespace nivola::devservice
