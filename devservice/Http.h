#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QHttpServerResponder;

namespace nivola::devservice {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Request
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    // The service's own origin, for absolute URLs in answers (upload targets, media).
    QString origin;
    QString remoteAddress;

    // Filled by the server before the handler runs.
    QHash<QString, QString> params;
    QJsonObject json;
    QString userId;
    QString sessionId; // of the access token, when it names one

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] QString param(const QString& name) const { return params.value(name); }
};

struct Response
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    HeaderList headers;
    // Sent without Content-Length, the end marked by closing the connection.
    bool withoutLength = false;

    [[nodiscard]] static Response json(const QJsonValue& value, int status = 200);
    [[nodiscard]] static Response noContent();
    [[nodiscard]] static Response error(int status, const QString& code, const QString& message,
                                        const QJsonObject& metadata = {});
    [[nodiscard]] static Response bytes(QByteArray body, QByteArray contentType, int status = 200);
};

using Handler = std::function<Response(Request&)>;

// A request body as the routes read it: a blank body is an empty object, anything but a JSON
// object is nothing.
[[nodiscard]] std::optional<QJsonObject> parseJsonBody(const QByteArray& body);

// Writes a whole answer with its length. Every answer forbids content sniffing: stored files are
// served with the type they were uploaded as, and must not be run as something else.
void writeResponse(QHttpServerResponder& responder, const Response& response);

} // namespace nivola::devservice
