// The local service's multipart/form-data uploads. Input: the Content-Type header value, a line
// feed, then the body.
#include "Fuzz.h"

#include "devservice/Multipart.h"

using namespace nivola::devservice;
using nivola::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray input = nivola::fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    const QByteArray header = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const auto parts = parseMultipart(header, body);
    if (!parts)
        return 0;
    require(parts->size() <= 64, "a form has a bounded number of parts");
    qsizetype searchFrom = 0;
    for (const FormPart& part : *parts) {
        require(!part.name.isEmpty(), "every part has a name");
        // Parts come in order and their data is the body's own bytes.
        const qsizetype at = body.indexOf(part.data, searchFrom);
        require(at >= 0, "a part's data is taken from the body");
        searchFrom = at + part.data.size();
    }
    return 0;
}
