/*
 * Uploads a file to a storage target in three steps driven by run: ask for a session, send the
 * file to the address it names, then report the object key as finished. The sending goes through
 * the host bridge when one is present and otherwise as a multipart POST from here. Both ways
 * return std::nullopt for success or a text to show the user, and run turns that text into a
 * failed ApiResult.
 */
#include "PresignedUpload.h"

#include "client/core/records/ImageUrl.h"

#include "client/core/HostBridge.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

namespace nivola::client {

// Only the upload address and the object key are required. A missing or refused publicUrl becomes
// an empty string and the session is still returned.
std::optional<UploadSession> UploadSession::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    UploadSession session;
    session.uploadUrl = object.value(QLatin1StringView("uploadUrl")).toString();
    session.objectKey = object.value(QLatin1StringView("objectKey")).toString();
    // Shown as an image once uploaded: the same rule as every image address from the wire.
    session.publicUrl = json::imageUrl(object, QLatin1StringView("publicUrl")).value_or(QString());
    if (session.uploadUrl.isEmpty() || session.objectKey.isEmpty())
        return std::nullopt;
    // Decoded JSON keeps no member order; storage targets only need the file to come last.
    const QJsonObject fields = object.value(QLatin1StringView("fields")).toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        session.fields.append({it.key(), it.value().toString()});
    return session;
}

std::optional<UploadFile> UploadFile::read(const QUrl& fileUrl)
{
    // A value that is not a file URL, such as a bare path, is used as the path as it stands.
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    UploadFile upload;
    upload.fileName = QFileInfo(path).fileName();
    // Goes by the file name's extension alone and does not look at the content.
    upload.contentType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    upload.bytes = file.readAll();
    return upload;
}

QJsonObject UploadFile::sessionRequest() const
{
    return {{QStringLiteral("fileName"), fileName},
            {QStringLiteral("contentType"), contentType},
            {QStringLiteral("size"), qint64(bytes.size())}};
}

PresignedUploader::PresignedUploader(HostBridge& host) : m_host(host) {}

QString PresignedUploader::transportFailureText()
{
    return QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı.");
}

QString PresignedUploader::describeStatus(int status)
{
    if (status == 404)
        return QStringLiteral("Dosya depolama alanı hazır değil.");
    if (status == 413)
        return QStringLiteral("Dosya boyutu izin verilen sınırı aşıyor.");
    return QStringLiteral("Dosya yüklenemedi (%1).").arg(status);
}

// Session and file are taken by value so that they live in the coroutine and stay valid across its
// suspensions.
QCoro::Task<std::optional<QString>> PresignedUploader::upload(UploadSession session, UploadFile file)
{
    if (m_host.isPresent())
        co_return co_await uploadThroughHost(std::move(session), std::move(file));
    co_return co_await uploadDirectly(std::move(session), std::move(file));
}

QCoro::Task<std::optional<QString>> PresignedUploader::uploadThroughHost(UploadSession session,
                                                                         UploadFile file)
{
    QJsonObject fields;
    for (const auto& [name, value] : session.fields)
        fields.insert(name, value);
    QJsonArray bytes;
    // The bytes travel as a JSON array of numbers from 0 to 255. char may be signed, so without
    // the cast the byte 0xFF would be sent as -1.
    for (const char byte : file.bytes)
        bytes.append(int(static_cast<unsigned char>(byte)));
    const QJsonObject arguments{{QStringLiteral("url"), session.uploadUrl},
                                {QStringLiteral("fields"), fields},
                                {QStringLiteral("fileName"), file.fileName},
                                {QStringLiteral("fileBytes"), bytes}};
    const QString command = QStringLiteral("upload_presigned_post");
    const HostReply reply = co_await m_host.invoke(command, arguments);
    // Whatever the host said, the caller sees an unreachable target.
    if (!reply.isOk())
        co_return transportFailureText();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PresignedUploader::uploadDirectly(UploadSession session, UploadFile file)
{
    // Rejects other schemes, such as file, before any request is made.
    const QUrl url(session.uploadUrl);
    if (!url.isValid() ||
        (url.scheme() != QLatin1StringView("https") && url.scheme() != QLatin1StringView("http")))
        co_return transportFailureText();

    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The session's fields go in before the file part, which has to be last.
    for (const auto& [name, value] : session.fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        form->append(part);
    }
    QHttpPart filePart;
    QString safeName = file.fileName;
    // A quote would end the filename value early in the header, so my"pic.png is sent as
    // my_pic.png.
    safeName.replace(QLatin1Char('"'), QLatin1Char('_'));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(safeName));
    if (!file.contentType.isEmpty())
        filePart.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType);
    filePart.setBody(file.bytes);
    form->append(filePart);

    QNetworkRequest request(url);
    // In milliseconds: the transfer is aborted after two minutes without progress.
    request.setTransferTimeout(120'000);
    QNetworkReply* reply = m_network.post(request, form);
    // The form must exist until the request has been sent, so the reply takes ownership and
    // deletes it along with itself.
    form->setParent(reply);
    co_await qCoro(reply).waitForFinished();
    // Deletion waits for the event loop, so the status can still be read below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No status attribute means no HTTP response came back, for instance after a failed connection
    // or the timeout.
    if (status == 0)
        co_return transportFailureText();
    if (status >= 200 && status < 300)
        co_return std::nullopt;
    co_return describeStatus(status);
}

// Stops at the first failing step, so finish is called only after the storage target accepted the
// file. An error from startSession is passed on unchanged, and an unusable session answer gives a
// failure with a default ApiError.
QCoro::Task<ApiResult> PresignedUploader::run(UploadFile file, SessionCall startSession, FinishCall finish)
{
    const QJsonObject request = file.sessionRequest();
    const ApiResult opened = co_await startSession(request);
    if (!opened.ok)
        co_return opened;
    const std::optional<UploadSession> session = UploadSession::fromJson(opened.value);
    if (!session) {
        ApiError malformed;
        co_return ApiResult::failure(malformed);
    }
    const std::optional<QString> failure = co_await upload(*session, file);
    if (failure) {
        ApiError uploadError;
        // The text goes under "message" in the error body, so the caller finds the upload failure
        // there.
        uploadError.body = QJsonObject{{QStringLiteral("message"), *failure}};
        co_return ApiResult::failure(uploadError);
    }
    co_return co_await finish(session->objectKey);
}

} // namespace nivola::client
