// The local service's JSON request bodies as every route reads them.
#include "Fuzz.h"

#include "devservice/Http.h"

#include <QJsonDocument>

using namespace nivola::devservice;
using nivola::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray body = nivola::fuzz::bytes(data, size);
    const auto json = parseJsonBody(body);
    if (body.trimmed().isEmpty()) {
        require(json && json->isEmpty(), "a blank body is an empty object");
        return 0;
    }
    require(json.has_value() == QJsonDocument::fromJson(body).isObject(), "only JSON objects are bodies");
    if (json) {
        // What a route answers with the fields it read is JSON again.
        const Response echoed = Response::json(*json);
        require(QJsonDocument::fromJson(echoed.body).isObject(), "an echoed body is a JSON object");
    }
    return 0;
}
