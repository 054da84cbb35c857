#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The JSON hub protocol's records: every record is one JSON object followed by the record
// separator. Records may share a frame and may be split across frames.
namespace nivola::devservice::hubprotocol {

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

struct Handshake
{
    QString protocol;
    int version = 0;
};

struct Message
{
    int type = 0;
    std::optional<QString> invocationId;
    QString target;
    QJsonArray arguments;
};

[[nodiscard]] QByteArray record(const QJsonObject& object);
[[nodiscard]] QByteArray handshakeAccepted();
[[nodiscard]] QByteArray handshakeRefused(const QString& error);
// An invocation without an id: the receiver answers nothing.
[[nodiscard]] QByteArray invocation(const QString& target, const QJsonArray& arguments);
[[nodiscard]] QByteArray completion(const QString& invocationId, const QJsonValue& result);
[[nodiscard]] QByteArray completionError(const QString& invocationId, const QString& error);
[[nodiscard]] QByteArray ping();
[[nodiscard]] QByteArray close(const QString& error = {}, bool allowReconnect = false);

// Both answer nothing, with the reason in `error`, when the record is malformed.
[[nodiscard]] std::optional<Handshake> parseHandshake(const QByteArray& record, QString* error);
[[nodiscard]] std::optional<Message> parseMessage(const QByteArray& record, QString* error);

// Cuts incoming bytes into records; an unfinished tail waits for the next bytes.
class RecordReader
{
public:
    explicit RecordReader(qsizetype maxRecordBytes) : m_maxRecordBytes(maxRecordBytes) {}

    // The records completed by `bytes` (separators removed), or nothing once a record outgrows
    // the limit.
    [[nodiscard]] std::optional<QList<QByteArray>> feed(QByteArrayView bytes);

private:
    qsizetype m_maxRecordBytes;
    QByteArray m_buffer;
};

} // namespace nivola::devservice::hubprotocol
