/*
 * Turns raw request bodies into JSON objects, builds the answers that handlers return, and writes
 * them out through Qt's responder. Handlers only fill a Response value; nothing reaches the
 * connection until writeResponse sends status, headers and body in that order.
 */
#include "Http.h"

#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>

namespace nivola::devservice {

QByteArray Request::header(QByteArrayView name) const
{
    // Header names are case-insensitive in HTTP. The first match wins when a name is repeated, and
    // a missing header gives an empty array.
    for (const auto& [key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::optional<QJsonObject> parseJsonBody(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON such as [1] is refused as well, because routes read fields by name.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

Response Response::json(const QJsonValue& value, int status)
{
    Response response;
    response.status = status;
    // An undefined value is written as null, so the body is still valid JSON. For a scalar, "hi"
    // becomes ["hi"], mid(1) drops the opening bracket and chopped(1) the closing one.
    if (value.isObject())
        response.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        response.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isNull() || value.isUndefined())
        response.body = "null";
    else // a bare scalar: wrap in an array and strip the brackets
        response.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return response;
}

Response Response::noContent()
{
    Response response;
    response.status = 204;
    // The default type is application/json; clearing it makes writeResponse leave out the
    // Content-Type header.
    response.contentType.clear();
    return response;
}

Response Response::error(int status, const QString& code, const QString& message, const QJsonObject& metadata)
{
    return json(QJsonObject{{"code", code}, {"message", message}, {"metadata", metadata}}, status);
}

Response Response::bytes(QByteArray body, QByteArray contentType, int status)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

void writeResponse(QHttpServerResponder& responder, const Response& response)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    if (!response.contentType.isEmpty())
        responder.writeHeader("Content-Type", response.contentType);
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    for (const auto& [key, value] : response.headers)
        responder.writeHeader(key, value);
    // The length counts bytes of the encoded body, not characters.
    responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

} // namespace nivola::devservice
