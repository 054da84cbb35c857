/*
 * Answers the updater's two commands: one reports whether a newer release is offered, the other
 * downloads, verifies and installs it. Both run lookUpFor, which checks the settings, fetches the
 * manifest and gives a ready reply if either step fails; installing looks the manifest up afresh
 * instead of relying on an earlier check. The install path keeps a fixed order: collect the
 * package in memory, compare its length, verify its signature, then call the installer. Progress
 * goes out through the EventHub; the exact cause of a failure goes to the host log, while the
 * caller gets a general Turkish text.
 */
#include "AppUpdater.h"

#include "EventHub.h"
#include "Minisign.h"

#include "nivola/BuildSettings.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

using client::HostReply;

namespace {

const QString kProgressEvent = QStringLiteral("nivola://updater-progress");

// The reply's finished signal resumes the coroutine inside its own emission; going on from
// the next turn of the event loop lets the reply and its network manager be destroyed safely.
QCoro::Task<> leaveSignalEmission()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Gives 0 when no HTTP status arrived, as after a refused connection: the attribute is then an
// invalid QVariant, which toInt() turns into 0. Callers treat 0 as a transport failure.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Going through double keeps byte counts exact up to 2^53, far above the default package limit of
// 2^30.
QJsonValue numberOrNull(std::optional<qint64> value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

// The updater a command works with: the settings, checked once.
struct Updater
{
    UpdaterSettings settings;
    QUrl endpoint;
};

// Fails with the text when the configuration cannot make an updater.
std::variant<Updater, HostReply> buildUpdater(const UpdaterSettings& settings)
{
    const auto invalid = [](const QString& error) {
        qCWarning(lcHost).noquote() << "updater configuration invalid: " + error;
        return HostReply::failure(QStringLiteral("Updater yapılandırması okunamadı."));
    };
    const QUrl endpoint =
        expandUpdateEndpoint(settings.endpoint, settings.currentVersion, settings.packageKind);
    if (!endpoint.isValid() ||
        (endpoint.scheme() != QLatin1String("https") && endpoint.scheme() != QLatin1String("http")) ||
        endpoint.host().isEmpty())
        return invalid(QStringLiteral("the endpoint is not a web address"));
    // Checked before any network traffic, so an unusable key ends even a plain version check
    // instead of showing up after a long download.
    if (!isMinisignPublicKey(settings.publicKey))
        return invalid(QStringLiteral("the public key is not a minisign public key"));
    if (!SemVer::parse(settings.currentVersion))
        return invalid(QStringLiteral("the running version is not a semantic version"));
    return Updater{settings, endpoint};
}

// timedOut is set only together with a ManifestFailure; it lets lookUpFor choose between the two
// failure texts.
struct Lookup
{
    bool timedOut = false;
    ManifestOutcome outcome = NoUpdate{};
};

// Fetches and reads the manifest within the lookup's time limit.
QCoro::Task<Lookup> lookUp(const Updater& updater)
{
    Lookup lookup;
    const UpdaterSettings settings = updater.settings;
    // Declared before reply, so on every return the reply is destroyed first and the client that
    // made it afterwards.
    auto built = buildLocalAwareHttpClient(updater.endpoint, settings.http);
    if (!built.client) {
        lookup.outcome = ManifestFailure{QStringLiteral("no HTTP client: ") + built.error};
        co_return lookup;
    }
    QNetworkRequest request(updater.endpoint);
    request.setRawHeader("Accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(built.client->get(request));

    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    // abort() makes the reply finish, so a timeout resumes the same co_await as a normal answer
    // and only the flag tells them apart. With the reply as context, the connection ends when the
    // reply does.
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timedOut, raw = reply.get()] {
        timedOut = true;
        raw->abort();
    });
    // The limit spans the whole exchange, body included, because the await below returns only when
    // the reply has finished.
    limit.start(settings.lookupLimit);
    co_await reply.get();
    limit.stop();
    co_await leaveSignalEmission();

    // Tested before the status and the error: an aborted reply also carries an error and would
    // otherwise be reported as an ordinary failure.
    if (timedOut) {
        lookup.timedOut = true;
        lookup.outcome = ManifestFailure{QStringLiteral("no answer within %1 ms from %2")
                                             .arg(settings.lookupLimit.count())
                                             .arg(updater.endpoint.toString())};
        co_return lookup;
    }
    const int status = statusOf(reply.get());
    // An error beside a 2xx status means the transfer broke after the headers, so the body can't
    // be relied on. A 404 sets error() too, but it goes on to evaluateManifest, which is given the
    // status.
    if (status == 0 || (reply->error() != QNetworkReply::NoError && status >= 200 && status <= 299)) {
        lookup.outcome = ManifestFailure{reply->errorString()};
        co_return lookup;
    }
    lookup.outcome =
        evaluateManifest(status, reply->readAll(), settings.currentVersion, settings.packageKind);
    co_return lookup;
}

// What a command logs and answers when the manifest cannot be had.
struct LookupFailureTexts
{
    QString logPrefix;
    QString timedOut;
    QString failed;
};

// Builds the updater and looks the manifest up; or the reply that ends the command there.
QCoro::Task<std::variant<Lookup, HostReply>> lookUpFor(UpdaterSettings settings, LookupFailureTexts texts)
{
    auto built = buildUpdater(settings);
    if (auto* failure = std::get_if<HostReply>(&built)) {
        const HostReply reply = *failure;
        co_return reply;
    }
    const Updater updater = std::get<Updater>(built);
    const Lookup lookup = co_await lookUp(updater);
    if (const auto* failure = std::get_if<ManifestFailure>(&lookup.outcome)) {
        qCWarning(lcHost).noquote() << texts.logPrefix + (lookup.timedOut ? " timed out: " : " failed: ") +
                                           failure->error;
        const HostReply reply = HostReply::failure(lookup.timedOut ? texts.timedOut : texts.failed);
        co_return reply;
    }
    // The outcome is no longer a ManifestFailure here, which is why the commands test for NoUpdate
    // and then take OfferedUpdate directly.
    co_return lookup;
}

} // namespace

// Sets three fields only; the package kind, HTTP settings and limits keep their defaults, and
// installer stays null until a caller sets it.
UpdaterSettings UpdaterSettings::fromBuildSettings()
{
    UpdaterSettings settings;
    settings.endpoint = QString::fromUtf8(build::kUpdateEndpoint);
    settings.publicKey = QByteArray(build::kUpdaterPublicKey);
    settings.currentVersion = QString::fromUtf8(build::kVersion);
    return settings;
}

QJsonObject updaterProgressPayload(const QString& kind, const QString& version,
                                   std::optional<qint64> contentLength, std::optional<qint64> chunkLength,
                                   std::optional<qint64> downloadedBytes)
{
    return QJsonObject{{"kind", kind},
                       {"version", version},
                       {"contentLength", numberOrNull(contentLength)},
                       {"chunkLength", numberOrNull(chunkLength)},
                       {"downloadedBytes", numberOrNull(downloadedBytes)}};
}

// Answers null when no newer release is offered, otherwise an object describing it. No progress
// events are sent, and the package address and signature stay out of the reply.
QCoro::Task<HostReply> checkForAppUpdate(UpdaterSettings settings)
{
    const LookupFailureTexts texts{QStringLiteral("updater check"),
                                   QStringLiteral("Güncelleme kontrolü zaman aşımına uğradı."),
                                   QStringLiteral("Güncelleme kontrolü yapılamadı.")};
    const auto looked = co_await lookUpFor(settings, texts);
    if (const auto* ended = std::get_if<HostReply>(&looked)) {
        const HostReply reply = *ended;
        co_return reply;
    }
    const Lookup lookup = std::get<Lookup>(looked);
    if (std::holds_alternative<NoUpdate>(lookup.outcome))
        co_return HostReply::success(QJsonValue::Null);
    const auto& update = std::get<OfferedUpdate>(lookup.outcome);
    const auto text = [](const std::optional<QString>& value) {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    co_return HostReply::success(QJsonObject{{"version", update.version},
                                             {"currentVersion", settings.currentVersion},
                                             {"notes", text(update.notes)},
                                             {"pubDate", text(update.pubDate)}});
}

// events is used after several suspensions and must outlive the task. Failures up to and including
// "no update" return without a progress event; later ones go through fail and send one of kind
// "error".
QCoro::Task<HostReply> installAppUpdate(UpdaterSettings settings, EventHub& events)
{
    const LookupFailureTexts texts{QStringLiteral("updater install lookup"),
                                   QStringLiteral("Güncelleme bilgisi alınırken zaman aşımı oluştu."),
                                   QStringLiteral("Güncelleme bilgisi alınamadı.")};
    const auto looked = co_await lookUpFor(settings, texts);
    if (const auto* ended = std::get_if<HostReply>(&looked)) {
        const HostReply reply = *ended;
        co_return reply;
    }
    const Lookup lookup = std::get<Lookup>(looked);
    // Unlike in the check, finding nothing newer is a failure here, since the caller asked for an
    // install.
    if (std::holds_alternative<NoUpdate>(lookup.outcome))
        co_return HostReply::failure(QStringLiteral("Şu anda yeni bir güncelleme bulunamadı."));
    const OfferedUpdate update = std::get<OfferedUpdate>(lookup.outcome);
    const QString version = update.version;

    const auto fail = [&events, &version](const QString& error) {
        qCWarning(lcHost).noquote() << "updater download/install failed: " + error;
        events.emitEvent(kProgressEvent, updaterProgressPayload(QStringLiteral("error"), version,
                                                                std::nullopt, std::nullopt, std::nullopt));
        return HostReply::failure(QStringLiteral("Güncelleme indirilemedi veya kurulamadı."));
    };

    // The package may sit on another host than the manifest, so it gets a client built for its own
    // address.
    auto client = buildLocalAwareHttpClient(update.url, settings.http);
    if (!client.client)
        co_return fail(QStringLiteral("no HTTP client: ") + client.error);
    QNetworkRequest request(update.url);
    request.setRawHeader("Accept", "application/octet-stream");
    std::unique_ptr<QNetworkReply> reply(client.client->get(request));

    QByteArray package;
    bool started = false;
    bool tooLarge = false;
    std::optional<qint64> contentLength;
    const qint64 maxBytes = settings.maxPackageBytes;
    // Runs on readyRead and once more after the reply has finished. The data is read before the
    // status is tested, so the body of an error page is drained from the reply but never reaches
    // package or the progress events.
    const auto takeChunk = [&] {
        const int status = statusOf(reply.get());
        const QByteArray chunk = reply->readAll();
        if (status < 200 || status > 299 || chunk.isEmpty() || tooLarge)
            return;
        if (!started) {
            started = true;
            bool numeric = false;
            // A missing, malformed or negative header leaves contentLength empty: events then
            // carry null and the length comparison at the end is skipped.
            const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&numeric);
            if (numeric && announced >= 0)
                contentLength = announced;
            events.emitEvent(kProgressEvent, updaterProgressPayload(QStringLiteral("started"), version,
                                                                    contentLength, std::nullopt, 0));
        }
        // Tested before appending, so package never grows past the limit. With a limit of 1000 and
        // 600 bytes held, a chunk of 400 is accepted and one of 401 aborts. The flag is set before
        // abort(), which can finish the reply at once.
        if (package.size() + chunk.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        package += chunk;
        // For a 1000-byte package whose first chunk has 400 bytes this sends contentLength 1000,
        // chunkLength 400 and downloadedBytes 400.
        events.emitEvent(kProgressEvent, updaterProgressPayload(QStringLiteral("progress"), version,
                                                                contentLength, chunk.size(), package.size()));
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), takeChunk);
    co_await reply.get();
    co_await leaveSignalEmission();
    // Picks up bytes that no readyRead has handed over yet. An aborted reply is closed and is
    // skipped here.
    if (reply->isReadable())
        takeChunk();

    const int status = statusOf(reply.get());
    // Comes first because the abort also leaves an error on the reply, which would hide the real
    // cause.
    if (tooLarge)
        co_return fail(QStringLiteral("the package is larger than %1 bytes").arg(maxBytes));
    if (status == 0)
        co_return fail(reply->errorString());
    if (status < 200 || status > 299)
        co_return fail(QStringLiteral("Download request failed with status: %1").arg(status));
    if (reply->error() != QNetworkReply::NoError)
        co_return fail(reply->errorString());
    // Catches a body that ended early without a network error, such as 900 bytes received of 1000
    // announced. An empty body never sets contentLength, so it passes on to the signature check.
    if (contentLength && *contentLength != package.size())
        co_return fail(
            QStringLiteral("the package ended after %1 of %2 bytes").arg(package.size()).arg(*contentLength));
    reply.reset();
    // This marks the end of the download, not of the install: an "error" event can still follow
    // from the signature check or the installer.
    events.emitEvent(kProgressEvent, updaterProgressPayload(QStringLiteral("finished"), version, std::nullopt,
                                                            std::nullopt, std::nullopt));

    // Hashing a large package takes a moment; keep it off the GUI thread.
    const QByteArray signature = update.signature;
    const QByteArray publicKey = settings.publicKey;
    // Captures by value, so the worker thread doesn't depend on this coroutine's locals;
    // QByteArray shares its data, so the package bytes aren't duplicated.
    const auto verify = [package, signature, publicKey] {
        return verifyMinisign(package, signature, publicKey);
    };
    QFuture<std::optional<QString>> verifying = QtConcurrent::run(verify);
    const std::optional<QString> rejected = co_await verifying;
    if (rejected)
        co_return fail(QStringLiteral("signature check failed: ") + *rejected);

    if (!settings.installer)
        co_return fail(
            QStringLiteral("no installer for %1 packages").arg(packageKindName(settings.packageKind)));
    // Must stay below the return on rejected, which is what keeps unverified bytes from the
    // installer.
    const std::optional<QString> installError =
        co_await settings.installer->install(package, settings.packageKind, version);
    if (installError)
        co_return fail(*installError);
    co_return HostReply::success(QJsonValue::Null);
}

} // namespace nivola::host
