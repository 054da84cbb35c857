#pragma once

#include "client/core/api/ApiResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nivola::client {

class HostBridge;

// A storage target the service opened for one file: a presigned multipart POST form.
struct UploadSession
{
    QString uploadUrl;
    // Posted before the file, in the order the service gave them.
    QList<QPair<QString, QString>> fields;
    QString objectKey;
    QString publicUrl;

    [[nodiscard]] static std::optional<UploadSession> fromJson(const QJsonValue& value);
};

// A file as the user picked it.
struct UploadFile
{
    QString fileName;
    QString contentType;
    QByteArray bytes;

    // Reads a local file; the type comes from its name. Nothing when it cannot be read.
    [[nodiscard]] static std::optional<UploadFile> read(const QUrl& fileUrl);
    // The body of every upload-session call: {fileName, contentType, size}.
    [[nodiscard]] QJsonObject sessionRequest() const;
};

// Sends files to presigned storage targets: through the desktop host when it runs (it owns the
// network policy there), otherwise directly. Never sends the user's bearer token: the form is
// the whole authorisation.
class PresignedUploader
{
public:
    explicit PresignedUploader(HostBridge& host);

    // Nothing when the target took the file, otherwise the failure's description.
    [[nodiscard]] QCoro::Task<std::optional<QString>> upload(UploadSession session, UploadFile file);

    // The whole flow of one use: the session call, the upload, the finishing call with the
    // object key. Answers the finishing call's result; an upload failure is an error without a
    // service code carrying the description, so callers show their own fallback text.
    using SessionCall = std::function<QCoro::Task<ApiResult>(QJsonObject request)>;
    using FinishCall = std::function<QCoro::Task<ApiResult>(QString objectKey)>;
    [[nodiscard]] QCoro::Task<ApiResult> run(UploadFile file, SessionCall startSession, FinishCall finish);

    // The failure descriptions.
    [[nodiscard]] static QString transportFailureText();
    [[nodiscard]] static QString describeStatus(int status);

private:
    [[nodiscard]] QCoro::Task<std::optional<QString>> uploadThroughHost(UploadSession session,
                                                                        UploadFile file);
    [[nodiscard]] QCoro::Task<std::optional<QString>> uploadDirectly(UploadSession session, UploadFile file);

    HostBridge& m_host;
    QNetworkAccessManager m_network;
};

} // namespace nivola::client
