#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <compare>
#include <optional>
#include <variant>

namespace nivola::host {

// A semantic version (major.minor.patch[-pre][+build]) ordered by the semver rules: build
// metadata is ignored, a pre-release sorts before its release, and pre-release identifiers
// compare numerically when both are numeric, as text otherwise, numeric before text.
class SemVer
{
public:
    [[nodiscard]] static std::optional<SemVer> parse(const QString& text);

    [[nodiscard]] std::strong_ordering operator<=>(const SemVer& other) const;
    [[nodiscard]] bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

private:
    quint64 m_major = 0;
    quint64 m_minor = 0;
    quint64 m_patch = 0;
    QStringList m_preRelease;
};

// How the running program was installed; it decides the manifest entry and the install step.
enum class PackageKind { Deb, Rpm, AppImage };

[[nodiscard]] QString packageKindName(PackageKind kind);

// The keys of `platforms` this program accepts, best first: the target qualified by the package
// kind ("linux-x86_64-deb"), then the bare target ("linux-x86_64") for manifests that do not
// tell kinds apart.
[[nodiscard]] QStringList platformTargets(PackageKind kind);

// RFC 3339 date-time rendered as date, time and UTC offset separated by spaces, with the hour
// unpadded and the fraction of a second trimmed but never empty ("2025-03-01 9:30:00.0 +00:00:00").
// Nothing when the text is not an RFC 3339 date-time.
[[nodiscard]] std::optional<QString> renderPublicationDate(const QString& rfc3339);

// The endpoint with its placeholders ("{{current_version}}", "{{target}}", "{{arch}}",
// "{{bundle_type}}", also percent-encoded) replaced.
[[nodiscard]] QUrl expandUpdateEndpoint(const QString& endpoint, const QString& currentVersion,
                                        PackageKind kind);

struct OfferedUpdate
{
    QString version;
    std::optional<QString> notes;
    std::optional<QString> pubDate; // already rendered
    QUrl url;
    QByteArray signature;
};

struct NoUpdate
{
};

struct ManifestFailure
{
    QString error; // for the host log
};

using ManifestOutcome = std::variant<NoUpdate, OfferedUpdate, ManifestFailure>;

// Reads the update server's answer. Only a release strictly newer than `currentVersion` is
// offered, whatever else the manifest says, so a crafted manifest cannot cause a downgrade.
[[nodiscard]] ManifestOutcome evaluateManifest(int httpStatus, const QByteArray& body,
                                               const QString& currentVersion, PackageKind kind);

} // namespace nivola::host
