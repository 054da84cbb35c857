/*
 * Carries out one upload or download per command, from JSON arguments to a HostReply. Both
 * commands check the link first, build a client for that one transfer, await the reply and turn
 * its status into a message. An upload prepares its multipart body on a worker thread before
 * connecting; a download asks for the target path before connecting and writes the received bytes
 * on a worker thread. The helpers report failure through return values, and the commands choose
 * the user's text.
 */
#include "HttpTransfers.h"

#include "FileNames.h"
#include "SaveDialog.h"
#include "WebUrls.h"

#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

using client::HostReply;

namespace {

QString invalidArguments()
{
    return QStringLiteral("Komut bağımsız değişkenleri geçersiz.");
}

// A media type as forms carry it: type "/" subtype, optionally followed by parameters, with no
// characters that could end the header line.
bool isCarriableMediaType(const QString& value)
{
    // Static, so the pattern is built once and reused. For example "text/plain; charset=utf-8"
    // matches, while "text" does not, having no slash and subtype.
    static const QRegularExpression pattern(
        QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+/[!#$%&'*+.^_`|~0-9A-Za-z-]+"
                       "(\\s*;\\s*[!#$%&'*+.^_`|~0-9A-Za-z-]+=(\"[^\"\\\\\\x00-\\x1f\\x7f]*\"|[!#$%&'*+.^_`|~"
                       "0-9A-Za-z-]+))*$"));
    return pattern.match(value).hasMatch();
}

// Names inside a part's header are quoted; quotes and line breaks would end it early, so they
// are written percent-encoded as browsers do.
QByteArray quotedHeaderValue(const QString& value)
{
    // The percent sign has to be replaced first. The name 50%"a becomes 50%25"a and then
    // 50%25%22a; in the opposite order the %22 written for the quote would itself turn into %2522.
    QByteArray out = value.toUtf8();
    out.replace('%', "%25"); // keep the encoding unambiguous
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return '"' + out + '"';
}

// Converts a JSON array of numbers to raw bytes, all or nothing: one bad element rejects the whole
// array. An empty array is valid and gives an empty byte array, which callers must tell apart from
// the empty optional.
std::optional<QByteArray> bytesFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QByteArray bytes;
    bytes.resize(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        // A non-number falls back to -1 and fails the range test. That test comes before the cast
        // because converting an out-of-range double to int is undefined. 255 passes, 256 is out of
        // range, and 1.5 fails because the cast gives 1.
        const double number = item.toDouble(-1);
        if (!item.isDouble() || number < 0 || number > 255 || number != static_cast<int>(number))
            return std::nullopt;
        bytes[i] = static_cast<char>(static_cast<int>(number));
    }
    return bytes;
}

// Gives 0 when no HTTP response arrived, since the attribute is then unset and converts to 0. The
// commands rely on this to tell a connection failure from a server's refusal.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

LocalAwareHttpClient::LocalAwareHttpClient(bool acceptUnverifiedCertificates)
    : m_network(std::make_unique<QNetworkAccessManager>()), m_acceptUnverified(acceptUnverifiedCertificates)
{
    // The commands hold each reply in a unique_ptr, so a reply that also deleted itself on
    // finishing would be freed twice.
    m_network->setAutoDeleteReplies(false);
}

// Must be called right after the request is made, before control returns to the event loop, so the
// handler is in place when the handshake reports its errors. Using the reply as context ends the
// connection together with it.
void LocalAwareHttpClient::watch(QNetworkReply* reply)
{
    if (m_acceptUnverified) {
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
    }
}

QNetworkReply* LocalAwareHttpClient::get(const QUrl& url)
{
    return get(QNetworkRequest(url));
}

QNetworkReply* LocalAwareHttpClient::get(const QNetworkRequest& request)
{
    QNetworkReply* reply = m_network->get(request);
    watch(reply);
    return reply;
}

QNetworkReply* LocalAwareHttpClient::post(const QUrl& url, const QByteArray& contentType,
                                          const QByteArray& body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = m_network->post(request, body);
    watch(reply);
    return reply;
}

LocalAwareHttpClientResult buildLocalAwareHttpClient(const QUrl& url, const HttpSettings& settings)
{
    // Missing TLS support matters only for https; a plain http transfer goes ahead without it.
    const bool https = url.scheme() == QLatin1String("https");
    if (https && !QSslSocket::supportsSsl()) {
        qCWarning(lcHost) << "build_local_aware_http_client failed: no TLS support";
        return {nullptr, QStringLiteral("Yükleme istemcisi hazırlanamadı.")};
    }
    // Leniency needs three things at once: an https link, a local development host and the setting
    // switched on. If one is missing, certificate errors end the transfer as usual.
    const bool local = https && isLocalDevelopmentHost(url.host());
    return {std::make_unique<LocalAwareHttpClient>(local && settings.allowLocalDevCertificates), {}};
}

std::optional<MultipartForm> buildPresignedForm(const QJsonObject& fields, const QString& fileName,
                                                const QByteArray& fileBytes,
                                                const std::optional<QString>& contentType)
{
    if (contentType && !isCarriableMediaType(*contentType))
        return std::nullopt;
    // The body is not searched for the boundary; two random 64-bit numbers make a clash with the
    // file's bytes practically impossible. At most this is 7 + 16 + 16 = 39 characters, within the
    // 70 that multipart allows.
    QByteArray boundary = "nivola-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                          QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    MultipartForm form;
    form.contentType = "multipart/form-data; boundary=" + boundary;
    QByteArray& body = form.body;
    // Only an estimate to avoid repeated growth: 256 bytes of framing for each field and for the
    // file part. Three fields and a 1,000,000 byte file reserve 1,001,024; longer fields just make
    // the array grow.
    body.reserve(fileBytes.size() + 256 * (fields.size() + 1));
    // A non-string value would be written as empty text here, which is why uploadPresignedPost
    // rejects such fields beforehand.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quotedHeaderValue(it.key()) +
                "\r\n\r\n" + it.value().toString().toUtf8() + "\r\n";
    }
    // The file goes last because presigned POST services such as S3 ignore form fields that follow
    // it.
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=" + quotedHeaderValue(fileName) +
            "\r\n";
    if (contentType)
        body += "Content-Type: " + contentType->toUtf8() + "\r\n";
    body += "\r\n";
    body += fileBytes;
    body += "\r\n--" + boundary + "--\r\n";
    return form;
}

bool writeFileReplacing(const QByteArray& path, const QByteArray& bytes)
{
    // The temporary file sits beside the target so the rename stays on one file system.
    const QByteArray temporary =
        path + ".nivola-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
    struct stat existing
    {
    };
    // A failing stat is taken to mean there is no file whose permissions need keeping; it does not
    // stop the write.
    const bool replacing = ::stat(path.constData(), &existing) == 0;
    // 0666 narrowed by the umask, as for any new file.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        qCWarning(lcHost) << "download write failed:" << qt_error_string(errno) << temporary;
        return false;
    }
    int error = 0;
    // The mode given to open is cut by the umask, so the old permissions are set explicitly. The
    // mask drops the file type bits: 0100640 becomes 0640. From here on the first error is kept
    // and the remaining write, sync and rename steps are skipped.
    if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0)
        error = errno;
    qsizetype written = 0;
    // One write may take only part of the data, so the loop continues from what was accepted. An
    // interrupted call is retried, and a result of 0 counts as an I/O error so the loop cannot
    // spin forever. Empty input skips the loop and produces an empty file.
    while (!error && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            written += n;
    }
    // Syncing before the rename keeps the target name from pointing at contents that have not
    // reached the disk.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed even after an error, but a close failure must not replace the
    // earlier cause.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.constData(), path.constData()) != 0)
        error = errno;
    if (error) {
        qCWarning(lcHost) << "download write failed:" << qt_error_string(error) << temporary;
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

QCoro::Task<HostReply> uploadPresignedPost(QJsonObject arguments, HttpSettings settings)
{
    const WebUrl target = parseWebUrl(arguments.value(QLatin1StringView("url")).toString());
    if (target.check == WebUrl::Check::Invalid)
        co_return HostReply::failure(QStringLiteral("Geçersiz yükleme bağlantısı."));
    if (target.check == WebUrl::Check::NotWeb)
        co_return HostReply::failure(
            QStringLiteral("Yalnızca http veya https yükleme bağlantıları desteklenir."));

    const QJsonValue fieldsValue = arguments.value(QLatin1StringView("fields"));
    const QJsonValue fileNameValue = arguments.value(QLatin1StringView("fileName"));
    if (!fieldsValue.isObject() || !fileNameValue.isString())
        co_return HostReply::failure(invalidArguments());
    const QJsonObject fields = fieldsValue.toObject();
    // A value of another type is refused here, because converting it later would silently send an
    // empty string in its place.
    for (const QJsonValue& value : fields) {
        if (!value.isString())
            co_return HostReply::failure(invalidArguments());
    }
    // The type stays among the form fields and is also repeated as the file part's own header. The
    // capitalized key wins if both are present; with neither, the file part gets no type line.
    std::optional<QString> contentType;
    if (fields.contains(QLatin1StringView("Content-Type")))
        contentType = fields.value(QLatin1StringView("Content-Type")).toString();
    else if (fields.contains(QLatin1StringView("content-type")))
        contentType = fields.value(QLatin1StringView("content-type")).toString();

    // Turning a large array of numbers into a body is real work: keep it off the GUI thread.
    const QJsonValue bytesValue = arguments.value(QLatin1StringView("fileBytes"));
    const QString fileName = fileNameValue.toString();
    // Keeps two failures apart: bad bytes are an argument error, while valid bytes without a form
    // mean the media type was refused.
    struct Prepared
    {
        bool bytesValid = false;
        std::optional<MultipartForm> form;
    };
    const auto prepare = [bytesValue, fields, fileName, contentType] {
        Prepared result;
        const auto bytes = bytesFromJson(bytesValue);
        result.bytesValid = bytes.has_value();
        if (bytes)
            result.form = buildPresignedForm(fields, fileName, *bytes, contentType);
        return result;
    };
    QFuture<Prepared> preparing = QtConcurrent::run(prepare);
    const Prepared prepared = co_await preparing;
    if (!prepared.bytesValid)
        co_return HostReply::failure(invalidArguments());
    if (!prepared.form) {
        qCWarning(lcHost) << "upload_presigned_post failed: unusable media type"
                          << contentType.value_or(QString());
        co_return HostReply::failure(QStringLiteral("Dosya türü yükleme isteğine eklenemedi."));
    }

    auto built = buildLocalAwareHttpClient(target.url, settings);
    if (!built.client)
        co_return HostReply::failure(built.error);
    // Declared after the client so that it is destroyed first. The network manager owns its
    // replies as children and would otherwise delete this one before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(
        built.client->post(target.url, prepared.form->contentType, prepared.form->body));
    co_await reply.get();

    const int status = statusOf(reply.get());
    if (status == 0) {
        qCWarning(lcHost) << "upload_presigned_post failed:" << reply->errorString();
        co_return HostReply::failure(QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı."));
    }
    if (status >= 200 && status <= 299) {
        if (reply->error() != QNetworkReply::NoError) {
            // The answer said yes but did not arrive whole.
            qCWarning(lcHost) << "upload_presigned_post failed:" << reply->errorString();
            co_return HostReply::failure(
                QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı."));
        }
        co_return HostReply::success(QJsonValue::Null);
    }
    qCWarning(lcHost) << "upload_presigned_post failed: status" << status;
    // Only these two refusals have their own text; other statuses, redirects included, show their
    // number.
    if (status == 413)
        co_return HostReply::failure(QStringLiteral("Dosya boyutu izin verilen sınırı aşıyor."));
    if (status == 404)
        co_return HostReply::failure(QStringLiteral("Dosya depolama alanı hazır değil."));
    co_return HostReply::failure(QStringLiteral("Dosya yüklenemedi (%1).").arg(status));
}

QCoro::Task<HostReply> downloadAttachmentToPath(QJsonObject arguments, HttpSettings settings,
                                                SaveDialog& dialog)
{
    const WebUrl source = parseWebUrl(arguments.value(QLatin1StringView("url")).toString());
    if (source.check == WebUrl::Check::Invalid)
        co_return HostReply::failure(QStringLiteral("Geçersiz dosya bağlantısı."));
    if (source.check == WebUrl::Check::NotWeb)
        co_return HostReply::failure(QStringLiteral("Yalnızca http veya https dosyaları indirilebilir."));

    const QString suggested = sanitizeFileName(arguments.value(QLatin1StringView("fileName")).toString());
    const SaveDialog::Outcome choice = co_await dialog.askSavePath(suggested);
    // Cancelling is not an error: it succeeds with null, where a finished download succeeds with
    // the path as a string.
    if (choice.kind == SaveDialog::Outcome::Kind::Cancelled)
        co_return HostReply::success(QJsonValue::Null);
    if (choice.kind != SaveDialog::Outcome::Kind::Chosen || !choice.path.startsWith('/'))
        co_return HostReply::failure(QStringLiteral("Kaydetme penceresi açılamadı."));
    const QByteArray path = choice.path;

    auto built = buildLocalAwareHttpClient(source.url, settings);
    if (!built.client)
        co_return HostReply::failure(built.error);
    std::unique_ptr<QNetworkReply> reply(built.client->get(source.url));
    co_await reply.get();

    const int status = statusOf(reply.get());
    if (status < 200 || status > 299) {
        qCWarning(lcHost) << "download_attachment_to_path failed:"
                          << (status ? QStringLiteral("status %1").arg(status) : reply->errorString());
        co_return HostReply::failure(QStringLiteral("Dosya indirilemedi."));
    }
    // A good status only proves that the headers arrived. Checking the error as well keeps a
    // transfer that broke off midway from replacing the chosen file.
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcHost) << "download_attachment_to_path failed while reading:" << reply->errorString();
        co_return HostReply::failure(QStringLiteral("Dosya verisi okunamadı."));
    }
    // The whole file is held in memory. The body is detached from the reply, which can therefore
    // be released before the slower disk write.
    const QByteArray body = reply->readAll();
    reply.reset();

    const auto write = [path, body] { return writeFileReplacing(path, body); };
    QFuture<bool> writing = QtConcurrent::run(write);
    const bool written = co_await writing;
    if (!written)
        co_return HostReply::failure(QStringLiteral("Dosya diske yazılamadı."));
    co_return HostReply::success(targetPathToString(path));
}

} // namespace nivola::host
