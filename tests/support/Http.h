/*
 * Declares blocking HTTP calls whose results are plain values, so a test can check status, body
 * and headers without owning a network reply.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class QHttpMultiPart;

namespace nivola::test {

struct HttpResult
{
    int status = 0; // 0: no answer
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Gives an empty object when the body is not JSON or holds an array; document() serves for
    // arrays.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    [[nodiscard]] QJsonDocument document() const { return QJsonDocument::fromJson(body); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Plain blocking HTTP for black-box tests of the service.
HttpResult http(const QByteArray& method, const QString& url, const QByteArray& body = {},
                const Headers& headers = {});
HttpResult httpJson(const QByteArray& method, const QString& url, const QJsonObject& body,
                    const Headers& headers = {});
// Takes ownership of `form`, which must be on the heap.
HttpResult httpMultipart(const QString& url, QHttpMultiPart* form);
[[nodiscard]] Headers bearer(const QString& token);

} // namespace nivola::test
