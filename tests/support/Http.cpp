/*
 * Makes Qt's asynchronous network calls blocking: requests go out on one shared manager, and
 * finish() runs a local event loop until the reply ends, then copies status, body and headers into
 * a plain result. Other events of the calling thread are still handled during the wait.
 */
#include "Http.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace nivola::test {

namespace {

HttpResult finish(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // After 30 seconds the wait ends anyway; without response headers by then the status attribute
    // is unset and reads as 0.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would run
    // until the timer.
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        result.headers.append(pair);
    reply->deleteLater();
    return result;
}

QNetworkAccessManager& manager()
{
    static QNetworkAccessManager instance;
    return instance;
}

} // namespace

HttpResult http(const QByteArray& method, const QString& url, const QByteArray& body, const Headers& headers)
{
    QNetworkRequest request{QUrl(url)};
    for (const auto& [key, value] : headers)
        request.setRawHeader(key, value);
    // A Content-Type given by the caller wins.
    if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/json");
    return finish(manager().sendCustomRequest(request, method, body));
}

HttpResult httpJson(const QByteArray& method, const QString& url, const QJsonObject& body,
                    const Headers& headers)
{
    return http(method, url, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

HttpResult httpMultipart(const QString& url, QHttpMultiPart* form)
{
    QNetworkRequest request{QUrl(url)};
    QNetworkReply* reply = manager().post(request, form);
    // The form must outlive the upload, so the reply owns it and deletes it along with itself.
    form->setParent(reply);
    return finish(reply);
}

Headers bearer(const QString& token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

} // namespace nivola::test
