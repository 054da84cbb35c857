/*
 * Holds the deployment's origins and builds addresses from them. The constructor strips trailing
 * slashes from both origins, and the builders rely on that when they append paths starting with a
 * slash.
 */
#include "ClientConfig.h"

#include <nivola/BuildSettings.h>

namespace nivola::client {

namespace {
QString withoutTrailingSlash(QString origin)
{
    // Removes every trailing slash, not just one; an origin of slashes alone ends up empty.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}
} // namespace

ClientConfig::ClientConfig(QString apiOrigin, QString webOrigin, QString updateEndpoint,
                           QString updaterPublicKey)
    : m_apiOrigin(withoutTrailingSlash(std::move(apiOrigin))),
      m_webOrigin(withoutTrailingSlash(std::move(webOrigin))), m_updateEndpoint(std::move(updateEndpoint)),
      m_updaterPublicKey(std::move(updaterPublicKey))
{}

ClientConfig ClientConfig::fromBuildSettings()
{
    return ClientConfig(QString::fromUtf8(build::kApiOrigin), QString::fromUtf8(build::kWebOrigin),
                        QString::fromUtf8(build::kUpdateEndpoint),
                        QString::fromUtf8(build::kUpdaterPublicKey));
}

QUrl ClientConfig::restUrl(QStringView path) const
{
    QString url = apiBaseUrl();
    // "servers" and "/servers" give the same address, ending in "/api/servers".
    if (!path.startsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    url += path;
    return QUrl(url);
}

QString ClientConfig::inviteLink(const QString& code, const QString& locale) const
{
    return m_webOrigin + QLatin1Char('/') + locale + QStringLiteral("/invite/") + code;
}

} // namespace nivola::client
