/*
 * Builds the hub's outgoing records and checks the incoming ones. The builders all go through
 * record(), which appends the separator; the parsers expect it already removed, as
 * RecordReader::feed() does. Incoming bytes pass through feed() first, then through
 * parseHandshake() for the opening record and parseMessage() for later ones. The parsers write
 * `error` only when they fail, and only feed() keeps state between calls.
 */
#include "HubProtocol.h"

#include <QJsonDocument>

namespace nivola::devservice::hubprotocol {

QByteArray record(const QJsonObject& object)
{
    // JSON escapes control characters inside texts, so the separator byte cannot occur within the
    // object and splitting on it is unambiguous.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + kRecordSeparator;
}

QByteArray handshakeAccepted()
{
    return record({});
}

QByteArray handshakeRefused(const QString& error)
{
    return record({{"error", error}});
}

QByteArray invocation(const QString& target, const QJsonArray& arguments)
{
    return record({{"type", int(MessageType::Invocation)}, {"target", target}, {"arguments", arguments}});
}

QByteArray completion(const QString& invocationId, const QJsonValue& result)
{
    return record(
        {{"type", int(MessageType::Completion)}, {"invocationId", invocationId}, {"result", result}});
}

QByteArray completionError(const QString& invocationId, const QString& error)
{
    return record({{"type", int(MessageType::Completion)}, {"invocationId", invocationId}, {"error", error}});
}

QByteArray ping()
{
    return record({{"type", int(MessageType::Ping)}});
}

QByteArray close(const QString& error, bool allowReconnect)
{
    // Members at their default are left out: a plain close() carries the type alone.
    QJsonObject object{{"type", int(MessageType::Close)}};
    if (!error.isEmpty())
        object.insert("error", error);
    if (allowReconnect)
        object.insert("allowReconnect", true);
    return record(object);
}

namespace {

std::optional<QJsonObject> parseObject(const QByteArray& record, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(record, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("The record is not valid JSON: %1.").arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("The record is not a JSON object.");
        return std::nullopt;
    }
    return document.object();
}

bool isInteger(const QJsonValue& value)
{
    // toInteger() falls back to 0 when the number has no exact integer form, so 2.5 is compared
    // with 0 and fails, while 1.0 equals 1 and passes. A missing member is not a double and fails
    // first.
    return value.isDouble() && value.toDouble() == double(value.toInteger());
}

} // namespace

std::optional<Handshake> parseHandshake(const QByteArray& record, QString* error)
{
    const auto object = parseObject(record, error);
    if (!object)
        return std::nullopt;
    const QJsonValue protocol = object->value("protocol");
    const QJsonValue version = object->value("version");
    if (!protocol.isString()) {
        *error = QStringLiteral("The handshake needs a 'protocol' text.");
        return std::nullopt;
    }
    if (!isInteger(version)) {
        *error = QStringLiteral("The handshake needs a whole-number 'version'.");
        return std::nullopt;
    }
    return Handshake{protocol.toString(), int(version.toInteger())};
}

std::optional<Message> parseMessage(const QByteArray& record, QString* error)
{
    const auto object = parseObject(record, error);
    if (!object)
        return std::nullopt;
    const QJsonValue type = object->value("type");
    if (!isInteger(type)) {
        *error = QStringLiteral("The message needs a whole-number 'type'.");
        return std::nullopt;
    }
    Message message;
    message.type = int(type.toInteger());

    // Null counts as absent, so the message then asks for no reply.
    const QJsonValue invocationId = object->value("invocationId");
    if (!invocationId.isUndefined() && !invocationId.isNull()) {
        if (!invocationId.isString()) {
            *error = QStringLiteral("'invocationId' must be text.");
            return std::nullopt;
        }
        message.invocationId = invocationId.toString();
    }

    // Other types, unknown ones included, are passed on with an empty target and argument list,
    // whatever the record held for them.
    if (message.type == int(MessageType::Invocation) || message.type == int(MessageType::StreamInvocation)) {
        const QJsonValue target = object->value("target");
        const QJsonValue arguments = object->value("arguments");
        if (!target.isString() || target.toString().isEmpty()) {
            *error = QStringLiteral("An invocation needs a 'target' text.");
            return std::nullopt;
        }
        if (!arguments.isArray()) {
            *error = QStringLiteral("An invocation needs an 'arguments' array.");
            return std::nullopt;
        }
        message.target = target.toString();
        message.arguments = arguments.toArray();
    }
    return message;
}

// With a limit of 10, feeding "ab", a separator and "cd" returns "ab" and buffers "cd". Feeding
// "e" and a separator then searches from position 2, finds the end at 3 and returns "cde".
std::optional<QList<QByteArray>> RecordReader::feed(QByteArrayView bytes)
{
    // Only the new bytes are searched; the buffered tail holds no separator.
    const qsizetype searchFrom = m_buffer.size();
    m_buffer.append(bytes);
    QList<QByteArray> records;
    qsizetype start = 0;
    qsizetype end = m_buffer.indexOf(kRecordSeparator, searchFrom);
    while (end >= 0) {
        // The separator is not counted, so a record of exactly the limit passes. On failure the
        // buffer stays uncut and records already found in this call are lost, so the reader must
        // not be fed again.
        if (end - start > m_maxRecordBytes)
            return std::nullopt;
        records.append(m_buffer.mid(start, end - start));
        start = end + 1;
        end = m_buffer.indexOf(kRecordSeparator, start);
    }
    m_buffer.remove(0, start);
    // The unfinished tail is limited too; otherwise a sender that never sends a separator could
    // grow the buffer without end.
    if (m_buffer.size() > m_maxRecordBytes)
        return std::nullopt;
    return records;
}

} // namespace nivola::devservice::hubprotocol
