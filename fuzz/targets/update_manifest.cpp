// The update server's manifest as the updater reads it, with the versions and publication date
// inside it. Input: the manifest body. A release is offered only when strictly newer than the
// running one, whatever the manifest says.
#include "Fuzz.h"

#include "host/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace nivola::host;
using nivola::fuzz::require;

namespace {

void checkOrder(const SemVer& a, const SemVer& b)
{
    const auto forward = a <=> b;
    const auto backward = b <=> a;
    require((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0), "version order is antisymmetric");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray body = nivola::fuzz::bytes(data, size);
    const QString running = QStringLiteral("0.1.8");

    for (const PackageKind kind : {PackageKind::Deb, PackageKind::AppImage}) {
        const ManifestOutcome outcome = evaluateManifest(200, body, running, kind);
        if (const auto* update = std::get_if<OfferedUpdate>(&outcome)) {
            const auto offered = SemVer::parse(update->version);
            require(offered && *offered > *SemVer::parse(running), "only a newer release is offered");
            require(update->url.scheme() == QLatin1String("https") || update->url.scheme() == QLatin1String("http"),
                    "the package comes from a web address");
            require(!update->signature.trimmed().isEmpty(), "an offered package is signed");
        }
    }
    require(std::holds_alternative<NoUpdate>(evaluateManifest(204, body, running, PackageKind::Deb)),
            "204 means no update");

    // The texts inside the manifest on their own: versions against each other and the date.
    const QJsonObject manifest = QJsonDocument::fromJson(body).object();
    const QString version = manifest.value(QLatin1StringView("version")).toString(QString::fromUtf8(body));
    static const QStringList known{QStringLiteral("0.1.8"), QStringLiteral("0.1.9-beta.2"), QStringLiteral("1.0.0"),
                                   QStringLiteral("0.1.9-beta.10+build.5"), QStringLiteral("0.1.9-alpha")};
    if (const auto parsed = SemVer::parse(version)) {
        require((*parsed <=> *parsed) == 0, "a version equals itself");
        for (const QString& other : known)
            checkOrder(*parsed, *SemVer::parse(other));
        // Build metadata never changes the order.
        const qsizetype plus = version.indexOf(QLatin1Char('+'));
        if (plus >= 0) {
            const auto withoutBuild = SemVer::parse(version.left(plus));
            require(withoutBuild && *withoutBuild == *parsed, "build metadata is ignored");
        }
    }
    const QString date = manifest.value(QLatin1StringView("pub_date")).toString(QString::fromUtf8(body));
    if (const auto rendered = renderPublicationDate(date))
        require(!rendered->isEmpty(), "a rendered date has text");
    return 0;
}
