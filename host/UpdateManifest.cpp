/*
 * Judges an update server's HTTP answer and turns it into one of three outcomes: nothing newer, an
 * update to offer, or a failure with a text for the log. evaluateManifest drives the work: it
 * parses the offered and the running version into SemVer values, picks the platform entry by the
 * keys of platformTargets, checks address and signature, and renders the date.
 * expandUpdateEndpoint stands apart and fills an address template. Bad input comes back as an
 * empty optional or a ManifestFailure.
 */
#include "UpdateManifest.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTime>

namespace nivola::host {

namespace {

// Digits only, without a leading zero unless the number is 0 (semver forbids "01").
std::optional<quint64> numericPart(const QString& text)
{
    if (text.isEmpty() || (text.size() > 1 && text.front() == QLatin1Char('0')))
        return std::nullopt;
    // QChar::isDigit also accepts the decimal digits of other scripts; the 0x7f bound leaves just
    // 0 to 9.
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return std::nullopt;
    // toULongLong clears ok when the digits exceed 64 bits, so 18446744073709551616 is refused
    // instead of wrapping to 0.
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool isIdentifier(const QString& text)
{
    // The + refuses an empty identifier, which is how "1.0.0-" and "1.0.0-a..b" fail: split yields
    // an empty part there.
    static const QRegularExpression identifier(QStringLiteral("^[0-9A-Za-z-]+$"));
    return identifier.match(text).hasMatch();
}

bool isNumeric(const QString& identifier)
{
    // An empty text would pass as numeric; parse tests isIdentifier first, which refuses it.
    for (const QChar c : identifier)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    return true;
}

std::strong_ordering comparePreRelease(const QString& a, const QString& b)
{
    const bool numericA = isNumeric(a);
    const bool numericB = isNumeric(b);
    if (numericA && numericB) {
        if (a.size() != b.size()) // no leading zeros, so the longer number is larger
            return a.size() <=> b.size();
        // With equal lengths, text order is numeric order: "10" and "12" differ first at the
        // second digit.
        return QString::compare(a, b) <=> 0;
    }
    if (numericA != numericB)
        return numericA ? std::strong_ordering::less : std::strong_ordering::greater;
    // ASCII order, as semver asks.
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0;
}

} // namespace

// Cuts the text from the right: build part, pre-release, then the three numbers. The build part
// has to go first because it may contain a hyphen: in "1.2.3+a-b" a search for the hyphen first
// would take "b" for a pre-release.
std::optional<SemVer> SemVer::parse(const QString& text)
{
    QString rest = text;
    if (const qsizetype plus = rest.indexOf(QLatin1Char('+')); plus >= 0) {
        // Build identifiers are checked and then dropped. Leading zeros are allowed here, so
        // "1.0.0+001" parses.
        const QString build = rest.mid(plus + 1);
        for (const QString& part : build.split(QLatin1Char('.')))
            if (!isIdentifier(part))
                return std::nullopt;
        rest.truncate(plus);
    }
    SemVer version;
    // The first hyphen separates; later ones belong to the identifier, so "1.0.0-rc-1" has the
    // single identifier "rc-1".
    if (const qsizetype dash = rest.indexOf(QLatin1Char('-')); dash >= 0) {
        version.m_preRelease = rest.mid(dash + 1).split(QLatin1Char('.'));
        // The numeric rule applies to all-digit parts alone: "1.0.0-01" fails, "1.0.0-0a" passes.
        for (const QString& part : version.m_preRelease)
            if (!isIdentifier(part) || (isNumeric(part) && !numericPart(part)))
                return std::nullopt;
        rest.truncate(dash);
    }
    const QStringList core = rest.split(QLatin1Char('.'));
    if (core.size() != 3)
        return std::nullopt;
    const auto major = numericPart(core.at(0));
    const auto minor = numericPart(core.at(1));
    const auto patch = numericPart(core.at(2));
    if (!major || !minor || !patch)
        return std::nullopt;
    version.m_major = *major;
    version.m_minor = *minor;
    version.m_patch = *patch;
    return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const
{
    if (const auto c =
            std::tie(m_major, m_minor, m_patch) <=> std::tie(other.m_major, other.m_minor, other.m_patch);
        c != 0)
        return c;
    // A release ranks above any of its pre-releases.
    if (m_preRelease.isEmpty() || other.m_preRelease.isEmpty())
        return m_preRelease.isEmpty() <=> other.m_preRelease.isEmpty();
    const qsizetype common = std::min(m_preRelease.size(), other.m_preRelease.size());
    for (qsizetype i = 0; i < common; ++i)
        if (const auto c = comparePreRelease(m_preRelease.at(i), other.m_preRelease.at(i)); c != 0)
            return c;
    // With all shared identifiers equal, the longer list ranks higher: 1.0.0-alpha comes before
    // 1.0.0-alpha.1.
    return m_preRelease.size() <=> other.m_preRelease.size();
}

QString packageKindName(PackageKind kind)
{
    switch (kind) {
    case PackageKind::Deb:
        return QStringLiteral("deb");
    case PackageKind::Rpm:
        return QStringLiteral("rpm");
    case PackageKind::AppImage:
        return QStringLiteral("appimage");
    }
    // Reached just for a value outside the enumerators.
    return {};
}

QStringList platformTargets(PackageKind kind)
{
    const QString target = QStringLiteral("linux-x86_64");
    // evaluateManifest stops at the first key present and quotes the first one in its failure
    // text, so the qualified key has to stay in front.
    return {target + QLatin1Char('-') + packageKindName(kind), target};
}

std::optional<QString> renderPublicationDate(const QString& rfc3339)
{
    // Groups 1 to 6 are date and time, 7 the fraction, 8 the Z, 9 to 11 the sign, hours and
    // minutes of the offset. Either 8 or 9 to 11 is captured.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = pattern.match(rfc3339.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&m](int group) { return m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    const int offsetHours = m.hasCaptured(10) ? number(10) : 0;
    const int offsetMinutes = m.hasCaptured(11) ? number(11) : 0;
    // The pattern checks digit counts alone; ranges are checked here, so 2025-02-30 or hour 24
    // gives nothing.
    if (!date.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    // One digit is kept: "250" becomes "25", "000" becomes "0", and a missing fraction becomes "0"
    // below.
    QString fraction = m.captured(7);
    while (fraction.size() > 1 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.isEmpty())
        fraction = QStringLiteral("0");
    const QChar sign = m.hasCaptured(9) ? m.captured(9).front() : QLatin1Char('+');
    // "2025-03-01T09:30:00.250+03:00" becomes "2025-03-01 9:30:00.25 +03:00:00"; the last ":00" is
    // fixed. No inserted value contains a percent sign, so none can be mistaken for a marker by a
    // later arg().
    return QStringLiteral("%1 %2:%3:%4.%5 %6%7:%8:00")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(fraction)
        .arg(sign)
        .arg(offsetHours, 2, 10, QLatin1Char('0'))
        .arg(offsetMinutes, 2, 10, QLatin1Char('0'));
}

QUrl expandUpdateEndpoint(const QString& endpoint, const QString& currentVersion, PackageKind kind)
{
    QString text = endpoint;
    const std::pair<const char*, QString> values[] = {
        {"current_version", currentVersion},
        {"target", QStringLiteral("linux")},
        {"arch", QStringLiteral("x86_64")},
        {"bundle_type", packageKindName(kind)},
    };
    for (const auto& [name, value] : values) {
        const QString key = QString::fromLatin1(name);
        text.replace(QStringLiteral("{{") + key + QStringLiteral("}}"), value);
        text.replace(QStringLiteral("%7B%7B") + key + QStringLiteral("%7D%7D"), value, Qt::CaseInsensitive);
    }
    // StrictMode gives an invalid QUrl rather than a repaired one when the text is malformed.
    return QUrl(text, QUrl::StrictMode);
}

// The version comparison comes last, so a manifest with a broken entry is a failure even when it
// offers nothing newer.
ManifestOutcome evaluateManifest(int httpStatus, const QByteArray& body, const QString& currentVersion,
                                 PackageKind kind)
{
    if (httpStatus == 204)
        return NoUpdate{};
    if (httpStatus < 200 || httpStatus > 299)
        return ManifestFailure{QStringLiteral("the update server answered with status %1").arg(httpStatus)};

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return ManifestFailure{QStringLiteral("the manifest is not a JSON object")};
    const QJsonObject manifest = document.object();

    const QJsonValue versionValue = manifest.value(QLatin1StringView("version"));
    const auto offered = SemVer::parse(versionValue.toString());
    if (!versionValue.isString() || !offered)
        return ManifestFailure{QStringLiteral("the manifest's version is not a semantic version")};
    const auto running = SemVer::parse(currentVersion);
    if (!running)
        return ManifestFailure{QStringLiteral("the running version is not a semantic version")};

    const QJsonValue platformsValue = manifest.value(QLatin1StringView("platforms"));
    if (!platformsValue.isObject())
        return ManifestFailure{QStringLiteral("the manifest has no platforms")};
    const QJsonObject platforms = platformsValue.toObject();
    QJsonObject entry;
    bool found = false;
    // A key that is present wins even when its value is not an object: entry is then empty and the
    // address check below fails, without falling back to the bare target.
    for (const QString& target : platformTargets(kind)) {
        if (platforms.contains(target)) {
            entry = platforms.value(target).toObject();
            found = true;
            break;
        }
    }
    if (!found)
        return ManifestFailure{
            QStringLiteral("the manifest has no entry for %1").arg(platformTargets(kind).first())};
    const QUrl url(entry.value(QLatin1StringView("url")).toString(), QUrl::StrictMode);
    const QString signature = entry.value(QLatin1StringView("signature")).toString();
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty())
        return ManifestFailure{QStringLiteral("the manifest's package address is not a web address")};
    if (signature.trimmed().isEmpty())
        return ManifestFailure{QStringLiteral("the manifest's package has no signature")};

    // Build metadata does not count: 1.2.0+7 offered to 1.2.0+5 compares equal and is no update,
    // while 2.0.0 offered to 2.0.0-rc.1 is one.
    if (*offered <= *running)
        return NoUpdate{};

    OfferedUpdate update;
    update.version = versionValue.toString();
    // Notes and date are optional. A date that cannot be rendered leaves pubDate empty and the
    // update is still offered.
    if (const QJsonValue notes = manifest.value(QLatin1StringView("notes")); notes.isString())
        update.notes = notes.toString();
    if (const QJsonValue date = manifest.value(QLatin1StringView("pub_date")); date.isString())
        update.pubDate = renderPublicationDate(date.toString());
    update.url = url;
    update.signature = signature.toUtf8();
    return update;
}

} // namespace nivola::host
