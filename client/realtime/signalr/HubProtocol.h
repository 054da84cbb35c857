#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace nivola::signalr {

// The JSON hub protocol: records of UTF-8 JSON, each closed by the record separator 0x1E.
inline constexpr char kRecordSeparator = '\x1e';

enum class MessageType {
    Invocation = 1,
    StreamItem = 2,
    Completion = 3,
    StreamInvocation = 4,
    CancelInvocation = 5,
    Ping = 6,
    Close = 7,
};

struct HubMessage
{
    MessageType type = MessageType::Ping;
    QString invocationId;
    QString target;
    QJsonArray arguments;
    std::optional<QJsonValue> result;
    std::optional<QString> error;
    bool allowReconnect = false;
};

// Collects records from frames of any size: a frame may hold several records or a piece of one.
// A record longer than the limit is refused before it is buffered further.
class RecordSplitter
{
public:
    explicit RecordSplitter(qsizetype maxRecordBytes = 4 * 1024 * 1024) : m_max(maxRecordBytes) {}

    // Appends a frame; false when a record grew past the limit (the buffer is then unusable).
    [[nodiscard]] bool append(QByteArrayView frame, QList<QByteArray>& records);
    [[nodiscard]] bool hasPartialRecord() const { return !m_buffer.isEmpty(); }
    void clear() { m_buffer.clear(); }

private:
    qsizetype m_max;
    QByteArray m_buffer;
};

struct ParsedRecord
{
    enum class Kind { Message, Ignored, Invalid };
    Kind kind = Kind::Invalid;
    HubMessage message;
    QString problem; // why a record was invalid or ignored
};

// One record without its separator. Records of types this client does not take part in
// (streams, acknowledgements) are ignored rather than treated as faults, so a newer service
// does not break older clients.
[[nodiscard]] ParsedRecord parseRecord(const QByteArray& record);

// The handshake answer: nothing when it is accepted, otherwise the reason.
[[nodiscard]] std::optional<QString> parseHandshakeResponse(const QByteArray& record);

[[nodiscard]] QByteArray handshakeRequest();
[[nodiscard]] QByteArray invocationRecord(const QString& invocationId, const QString& target,
                                          const QJsonArray& arguments);
[[nodiscard]] QByteArray pingRecord();
[[nodiscard]] QByteArray closeRecord();

// Where a negotiation goes next and with which token.
struct NegotiationTarget
{
    QUrl url;
    QString accessToken;

    bool operator==(const NegotiationTarget&) const = default;
};
// Follows a negotiation answer's redirection ("url", optionally "accessToken"), or says why not:
// only to http(s), never from https down to http, and the current token only to the same origin
// (a redirection that carries a token of its own uses that one).
[[nodiscard]] std::variant<NegotiationTarget, QString>
followNegotiationRedirect(const NegotiationTarget& current, const QJsonObject& answer);

} // namespace nivola::signalr
