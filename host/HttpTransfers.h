#pragma once

#include "client/core/HostReply.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkReply;

namespace nivola::host {

class SaveDialog;

struct HttpSettings
{
    // Lets a development storage service on the developer's own machine (or its container
    // host) use a self-signed certificate. Only ever applies to https on those hosts.
    bool allowLocalDevCertificates = false;
};

// One HTTP client for one download or upload: the network's defaults (system trust roots, no
// overall time limit), with certificate failures accepted only for a local development host
// when the setting allows it.
class LocalAwareHttpClient
{
public:
    explicit LocalAwareHttpClient(bool acceptUnverifiedCertificates);

    [[nodiscard]] QNetworkReply* get(const QUrl& url);
    [[nodiscard]] QNetworkReply* get(const QNetworkRequest& request);
    [[nodiscard]] QNetworkReply* post(const QUrl& url, const QByteArray& contentType, const QByteArray& body);
    [[nodiscard]] bool acceptsUnverifiedCertificates() const { return m_acceptUnverified; }

private:
    void watch(QNetworkReply* reply);

    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_acceptUnverified = false;
};

struct LocalAwareHttpClientResult
{
    std::unique_ptr<LocalAwareHttpClient> client;
    QString error; // set when no client could be made
};

[[nodiscard]] LocalAwareHttpClientResult buildLocalAwareHttpClient(const QUrl& url,
                                                                   const HttpSettings& settings);

// A multipart form body: one text part per field, then the file part named "file".
struct MultipartForm
{
    QByteArray contentType; // with the boundary
    QByteArray body;
};
// Empty optional when the media type is not one a form can carry.
[[nodiscard]] std::optional<MultipartForm> buildPresignedForm(const QJsonObject& fields,
                                                              const QString& fileName,
                                                              const QByteArray& fileBytes,
                                                              const std::optional<QString>& contentType);

// Writes `bytes` to `path` (raw file-system bytes) through a temporary file beside it that is
// renamed over the target only once complete, so a failed write never leaves a truncated file
// under the chosen name. An existing file's permissions are kept. Blocking: call off the GUI
// thread.
[[nodiscard]] bool writeFileReplacing(const QByteArray& path, const QByteArray& bytes);

// The host commands themselves, as the dispatcher calls them.
[[nodiscard]] QCoro::Task<client::HostReply> uploadPresignedPost(QJsonObject arguments,
                                                                 HttpSettings settings);
[[nodiscard]] QCoro::Task<client::HostReply>
downloadAttachmentToPath(QJsonObject arguments, HttpSettings settings, SaveDialog& dialog);

} // namespace nivola::host
