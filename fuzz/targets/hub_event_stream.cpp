// The hub's Server-Sent Events stream as the client reads it: events of "data:" lines, whose
// data are hub records. Input: the bytes of the stream.
#include "Fuzz.h"

#include "client/realtime/signalr/EventStreamReader.h"
#include "client/realtime/signalr/HubProtocol.h"

using namespace nivola::signalr;
using nivola::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray stream = nivola::fuzz::bytes(data, size);

    EventStreamReader whole;
    const QList<QByteArray> events = whole.feed(stream);

    // The same stream in pieces of a size the input picks: the events must not depend on them.
    EventStreamReader pieces;
    QList<QByteArray> pieceEvents;
    const qsizetype pieceSize = size ? data[size - 1] % 17 + 1 : 1;
    for (qsizetype at = 0; at < stream.size(); at += pieceSize)
        pieceEvents += pieces.feed(QByteArrayView(stream).sliced(at, std::min(pieceSize, stream.size() - at)));
    require(events == pieceEvents, "events do not depend on how the bytes arrive");

    for (const QByteArray& event : events) {
        require(!event.isEmpty(), "an event carries data");
        RecordSplitter splitter;
        QList<QByteArray> records;
        require(splitter.append(event, records), "a small event fits the limit");
        for (const QByteArray& record : records) {
            const ParsedRecord parsed = parseRecord(record);
            if (parsed.kind == ParsedRecord::Kind::Message && parsed.message.type == MessageType::Invocation)
                require(!parsed.message.target.isEmpty(), "an invocation has a target");
        }
    }
    return 0;
}
