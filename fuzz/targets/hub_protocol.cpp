// The client's hub protocol: bytes as they arrive from the hub, cut into records by the record
// separator, the first record read as the handshake answer and every record as a hub message;
// records that are JSON objects also go through the negotiation redirect rules.
#include "Fuzz.h"

#include "client/realtime/signalr/HubProtocol.h"

#include <QJsonDocument>

using namespace nivola::signalr;
using nivola::fuzz::require;

namespace {

// A record counts as a message only when its kind says so. Any other outcome must carry a problem
// text, and the check ends there because the message fields mean nothing in that case.
void checkMessage(const ParsedRecord& parsed)
{
    if (parsed.kind != ParsedRecord::Kind::Message) {
        require(!parsed.problem.isEmpty(), "an ignored or invalid record says why");
        return;
    }
    const HubMessage& message = parsed.message;
    // A type without a case here aborts the run, so a type the parser newly returns as a message
    // needs its own case, even an empty one like Ping and Close.
    switch (message.type) {
    case MessageType::Invocation:
        require(!message.target.isEmpty(), "an invocation has a target");
        break;
    case MessageType::Completion:
        require(!message.invocationId.isEmpty(), "a completion has an invocation id");
        // Having both is refused, having neither passes: a completion may simply report that the
        // call ended.
        require(!(message.result && message.error), "a completion has a result or an error, not both");
        break;
    case MessageType::Ping:
    case MessageType::Close:
        break;
    default:
        require(false, "only handled message types are messages");
    }
}

// Tries one answer from two starting points, an https hub and a plain http one on a local port,
// because the rules depend on where the client already is. Both carry the same token, so a leak
// shows up as a non-empty token in the target.
void checkRedirect(const QJsonObject& answer)
{
    const NegotiationTarget secure{QUrl(QStringLiteral("https://api.example.com/hubs/chat")),
                                   QStringLiteral("current-token")};
    const NegotiationTarget plain{QUrl(QStringLiteral("http://127.0.0.1:5080/hubs/chat")),
                                  QStringLiteral("current-token")};
    for (const NegotiationTarget& current : {secure, plain}) {
        const auto next = followNegotiationRedirect(current, answer);
        const auto* target = std::get_if<NegotiationTarget>(&next);
        // The other alternative of the variant means no new target came out of this answer, so
        // there is nothing to compare.
        if (!target)
            continue;
        const QString scheme = target->url.scheme();
        require(scheme == QLatin1String("http") || scheme == QLatin1String("https"), "redirects stay on the web");
        require(!(current.url.scheme() == QLatin1String("https") && scheme != QLatin1String("https")),
                "a redirect never leaves https");
        const bool sameOrigin = target->url.scheme() == current.url.scheme() &&
                                target->url.host().toLower() == current.url.host().toLower() &&
                                target->url.port(scheme == QLatin1String("https") ? 443 : 80) ==
                                    current.url.port(current.url.scheme() == QLatin1String("https") ? 443 : 80);
        // An answer with its own token string may send that token anywhere; only without one could
        // the token in the target be the current one.
        if (!answer.value(QLatin1StringView("accessToken")).isString() && !sameOrigin)
            require(target->accessToken.isEmpty(), "the current token never goes to another origin");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray stream = nivola::fuzz::bytes(data, size);

    // The whole stream at once, and again in frames of a size the input picks: the records must
    // not depend on where frames end.
    RecordSplitter whole;
    QList<QByteArray> records;
    require(whole.append(stream, records), "a small stream fits the default limit");

    RecordSplitter framed;
    QList<QByteArray> framedRecords;
    // Gives 1 to 13 bytes, never 0, so the loop below always advances: a first byte of 30 gives 30
    // % 13 + 1 = 5. Empty input has no byte to read and takes 1.
    const qsizetype frameSize = size ? data[0] % 13 + 1 : 1;
    for (qsizetype at = 0; at < stream.size(); at += frameSize)
        require(framed.append(QByteArrayView(stream).sliced(at, std::min(frameSize, stream.size() - at)),
                              framedRecords),
                "a small stream fits the default limit");
    require(records == framedRecords, "records do not depend on frame boundaries");
    require(whole.hasPartialRecord() == (!stream.isEmpty() && !stream.endsWith(kRecordSeparator)),
            "an unfinished record is kept");

    // A tight limit refuses long records instead of returning them.
    RecordSplitter tight(16);
    QList<QByteArray> tightRecords;
    // Refusing the stream is a valid outcome here; the records are checked only when the splitter
    // accepted it.
    if (tight.append(stream, tightRecords)) {
        for (const QByteArray& record : tightRecords)
            require(record.size() <= 16, "no record passes the limit");
    }

    for (qsizetype i = 0; i < records.size(); ++i) {
        const QByteArray& record = records.at(i);
        require(!record.contains(kRecordSeparator), "records hold no separator");
        // The first record is tried as a handshake answer and then still goes through the message
        // checks below, like the others. An empty optional means the handshake was accepted.
        if (i == 0) {
            const auto refusal = parseHandshakeResponse(record);
            require(!refusal || !refusal->isEmpty(), "a refused handshake says why");
        }
        checkMessage(parseRecord(record));
        const QJsonDocument document = QJsonDocument::fromJson(record);
        if (document.isObject())
            checkRedirect(document.object());
    }
    return 0;
}
