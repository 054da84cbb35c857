#pragma once

#include "HttpTransfers.h"
#include "UpdateManifest.h"

#include "client/core/HostReply.h"

#include <QJsonObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace nivola::host {

class EventHub;

// Puts a verified package in place of the running program and restarts it. The updater never
// hands it bytes that failed verification.
class PackageInstaller
{
public:
    virtual ~PackageInstaller() = default;
    // Nothing on success (then the program restarts), otherwise why not (for the host log).
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> install(QByteArray package, PackageKind kind,
                                                                      QString version) = 0;
};

struct UpdaterSettings
{
    QString endpoint;
    QByteArray publicKey; // base64 of the two-line public-key file
    QString currentVersion;
    PackageKind packageKind = PackageKind::Deb;
    HttpSettings http;
    std::chrono::milliseconds lookupLimit{12'000};
    // A package larger than this is refused rather than held in memory without end.
    qint64 maxPackageBytes = qint64(1) << 30;
    PackageInstaller* installer = nullptr; // outlives the commands; null: installing fails

    // The build's endpoint, key and version.
    [[nodiscard]] static UpdaterSettings fromBuildSettings();
};

// The payload of "nivola://updater-progress"; numbers absent are null.
[[nodiscard]] QJsonObject updaterProgressPayload(const QString& kind, const QString& version,
                                                 std::optional<qint64> contentLength,
                                                 std::optional<qint64> chunkLength,
                                                 std::optional<qint64> downloadedBytes);

// The host commands check_for_app_update and install_app_update.
[[nodiscard]] QCoro::Task<client::HostReply> checkForAppUpdate(UpdaterSettings settings);
[[nodiscard]] QCoro::Task<client::HostReply> installAppUpdate(UpdaterSettings settings, EventHub& events);

} // namespace nivola::host
