// The local service's side of the hub protocol: bytes from a client cut into records, the first
// read as the handshake and the rest as hub messages.
#include "Fuzz.h"

#include "devservice/hub/HubProtocol.h"

using namespace nivola::devservice::hubprotocol;
using nivola::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray stream = nivola::fuzz::bytes(data, size);

    RecordReader whole(1 << 20);
    // An optional: no value means the reader refused the bytes for its limit, here 1 << 20 =
    // 1048576.
    const auto records = whole.feed(stream);
    require(records.has_value(), "a small stream fits the limit");

    // The same bytes in pieces give the same records.
    RecordReader pieces(1 << 20);
    QList<QByteArray> pieceRecords;
    // Gives 1 to 11 bytes, so the loop always advances: a last byte of 30 gives 30 % 11 + 1 = 9.
    // The last piece is cut to what remains.
    const qsizetype pieceSize = size ? data[size - 1] % 11 + 1 : 1;
    for (qsizetype at = 0; at < stream.size(); at += pieceSize) {
        const auto some = pieces.feed(QByteArrayView(stream).sliced(at, std::min(pieceSize, stream.size() - at)));
        require(some.has_value(), "a small stream fits the limit");
        pieceRecords += *some;
    }
    require(*records == pieceRecords, "records do not depend on how the bytes arrive");

    RecordReader tight(16);
    // Refusal is a valid outcome; only accepted records must keep to 16 bytes.
    if (const auto limited = tight.feed(stream)) {
        for (const QByteArray& record : *limited)
            require(record.size() <= 16, "no record passes the limit");
    }

    for (qsizetype i = 0; i < records->size(); ++i) {
        // Declared anew for each record, so a text left by an earlier refusal cannot satisfy the
        // checks below.
        QString error;
        if (i == 0) {
            if (!parseHandshake(records->at(i), &error))
                require(!error.isEmpty(), "a refused handshake says why");
            // The first record is only ever a handshake here and never reaches the message parser,
            // accepted or not.
            continue;
        }
        const auto message = parseMessage(records->at(i), &error);
        if (!message) {
            require(!error.isEmpty(), "a refused message says why");
            continue;
        }
        // Only these two types must name a target; other accepted messages may leave it empty.
        if (message->type == int(MessageType::Invocation) || message->type == int(MessageType::StreamInvocation))
            require(!message->target.isEmpty(), "an invocation names its target");
    }
    return 0;
}
