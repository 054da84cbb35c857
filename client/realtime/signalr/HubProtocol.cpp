/*
 * Cuts incoming frames into records, turns single records into typed messages, and builds the
 * outgoing ones. The splitter strips the separator, which is the form the two parse functions
 * take, while the builders all go through one helper that puts it back. Only the splitter keeps
 * state between calls; the other functions work purely on their arguments. Bad input is reported
 * through return values, never thrown. The last function works on negotiation answers instead of
 * records and decides which address and token come next.
 */
#include "HubProtocol.h"

#include <QJsonDocument>

#include <tuple>

namespace nivola::signalr {

// Walks the frame from separator to separator and keeps an unfinished tail in the buffer for the
// next call. Records completed before an overlong one stay in the list even when the result is
// false.
bool RecordSplitter::append(QByteArrayView frame, QList<QByteArray>& records)
{
    qsizetype start = 0;
    while (start < frame.size()) {
        const qsizetype end = frame.indexOf(kRecordSeparator, start);
        if (end < 0) {
            // The limit covers what is buffered plus the new piece, without the separator. With a
            // limit of 10 and 6 bytes buffered, 4 more are accepted and 5 are refused before being
            // copied.
            if (m_buffer.size() + (frame.size() - start) > m_max)
                return false;
            m_buffer.append(frame.sliced(start));
            return true;
        }
        if (m_buffer.size() + (end - start) > m_max)
            return false;
        // With nothing buffered the record lies wholly inside this frame. It is copied out, since
        // the frame is only a view of the caller's bytes. Two separators in a row yield an empty
        // record here.
        if (m_buffer.isEmpty()) {
            records.append(frame.sliced(start, end - start).toByteArray());
        } else {
            m_buffer.append(frame.sliced(start, end - start));
            // The exchange empties the buffer as it hands the record over, so the next record in
            // the same frame starts clean.
            records.append(std::exchange(m_buffer, QByteArray()));
        }
        start = end + 1;
    }
    return true;
}

namespace {

ParsedRecord invalid(QString problem)
{
    ParsedRecord parsed;
    parsed.kind = ParsedRecord::Kind::Invalid;
    parsed.problem = std::move(problem);
    return parsed;
}

QByteArray record(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.append(kRecordSeparator);
    return bytes;
}

} // namespace

// Checks what all messages share first, then the fields of the given type. Each early return
// carries a reason, so the caller can tell a malformed record from one that is merely ignored.
ParsedRecord parseRecord(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return invalid(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        return invalid(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1StringView("type"));
    if (!type.isDouble())
        return invalid(QStringLiteral("no message type"));

    ParsedRecord parsed;
    parsed.kind = ParsedRecord::Kind::Message;
    HubMessage& message = parsed.message;
    const QJsonValue invocationId = object.value(QLatin1StringView("invocationId"));
    // A missing or null id is accepted and becomes an empty string; a number would otherwise turn
    // into an empty id silently.
    if (!invocationId.isUndefined() && !invocationId.isNull() && !invocationId.isString())
        return invalid(QStringLiteral("invocation id is not a string"));
    message.invocationId = invocationId.toString();

    // A fractional type such as 1.5 converts to 0 and so ends in the default branch.
    switch (type.toInt()) {
    case int(MessageType::Invocation): {
        message.type = MessageType::Invocation;
        const QJsonValue target = object.value(QLatin1StringView("target"));
        const QJsonValue arguments = object.value(QLatin1StringView("arguments"));
        if (!target.isString() || target.toString().isEmpty())
            return invalid(QStringLiteral("invocation without a target"));
        // Missing arguments count as an empty list, whereas an explicit null is refused.
        if (!arguments.isArray() && !arguments.isUndefined())
            return invalid(QStringLiteral("invocation arguments are not a list"));
        message.target = target.toString();
        message.arguments = arguments.toArray();
        return parsed;
    }
    case int(MessageType::Completion): {
        message.type = MessageType::Completion;
        // The id is the only link back to the call being answered, so a completion without one
        // cannot be matched.
        if (message.invocationId.isEmpty())
            return invalid(QStringLiteral("completion without an invocation id"));
        const QJsonValue errorValue = object.value(QLatin1StringView("error"));
        const QJsonValue result = object.value(QLatin1StringView("result"));
        if (!errorValue.isUndefined() && !result.isUndefined())
            return invalid(QStringLiteral("completion with both a result and an error"));
        if (!errorValue.isUndefined())
            message.error = errorValue.toString();
        else if (!result.isUndefined())
            message.result = result;
        return parsed;
    }
    case int(MessageType::Ping):
        message.type = MessageType::Ping;
        return parsed;
    case int(MessageType::Close): {
        message.type = MessageType::Close;
        const QJsonValue errorValue = object.value(QLatin1StringView("error"));
        if (errorValue.isString())
            message.error = errorValue.toString();
        // Reconnecting needs an explicit true; a missing or non-boolean value counts as false.
        message.allowReconnect = object.value(QLatin1StringView("allowReconnect")).toBool(false);
        return parsed;
    }
    default:
        parsed.kind = ParsedRecord::Kind::Ignored;
        parsed.problem = QStringLiteral("message type %1 is not handled").arg(type.toInt());
        return parsed;
    }
}

// A plain empty object means acceptance.
std::optional<QString> parseHandshakeResponse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("Expected a handshake response from the server.");
    const QJsonObject object = document.object();
    // A type marks an ordinary hub message, which cannot stand in for the handshake answer.
    if (object.contains(QLatin1StringView("type")))
        return QStringLiteral("Expected a handshake response from the server.");
    const QJsonValue errorValue = object.value(QLatin1StringView("error"));
    if (!errorValue.isUndefined())
        return QStringLiteral("Server returned handshake error: ") + errorValue.toString();
    return std::nullopt;
}

QByteArray handshakeRequest()
{
    return record({{QStringLiteral("protocol"), QStringLiteral("json")}, {QStringLiteral("version"), 1}});
}

QByteArray invocationRecord(const QString& invocationId, const QString& target, const QJsonArray& arguments)
{
    QJsonObject object{{QStringLiteral("type"), int(MessageType::Invocation)},
                       {QStringLiteral("target"), target},
                       {QStringLiteral("arguments"), arguments}};
    // Leaving the id out marks a call that expects no completion.
    if (!invocationId.isEmpty())
        object.insert(QStringLiteral("invocationId"), invocationId);
    return record(object);
}

QByteArray pingRecord()
{
    return record({{QStringLiteral("type"), int(MessageType::Ping)}});
}

QByteArray closeRecord()
{
    return record({{QStringLiteral("type"), int(MessageType::Close)}});
}

// Tests the new address before choosing a token, so no token is ever paired with a refused target.
// A missing url parses as an invalid address and is refused too.
std::variant<NegotiationTarget, QString> followNegotiationRedirect(const NegotiationTarget& current,
                                                                   const QJsonObject& answer)
{
    const QUrl next(answer.value(QLatin1StringView("url")).toString(), QUrl::StrictMode);
    const QString scheme = next.scheme();
    if (!next.isValid() || next.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("Error: the negotiation redirected to an invalid address.");
    if (current.url.scheme() == QLatin1String("https") && scheme != QLatin1String("https"))
        return QStringLiteral("Error: the negotiation redirected from https to http.");
    const QJsonValue ownToken = answer.value(QLatin1StringView("accessToken"));
    if (ownToken.isString())
        return NegotiationTarget{next, ownToken.toString()};
    // Default ports are filled in, so https without a port equals https with port 443.
    const auto origin = [](const QUrl& url) {
        return std::tuple(url.scheme(), url.host().toLower(),
                          url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    };
    // The current token is dropped if scheme, host or port differs, so even a move from http to
    // https on the same host loses it.
    return NegotiationTarget{next, origin(next) == origin(current.url) ? current.accessToken : QString()};
}

} // namespace nivola::signalr
