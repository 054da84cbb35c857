#pragma once

#include <QString>
#include <QUrl>

namespace nivola::client {

// The service deployment the client talks to. Fixed at build time; tests construct their own
// to point the client at a local service on a free port.
class ClientConfig
{
public:
    ClientConfig(QString apiOrigin, QString webOrigin, QString updateEndpoint = {},
                 QString updaterPublicKey = {});
    [[nodiscard]] static ClientConfig fromBuildSettings();

    [[nodiscard]] const QString& apiOrigin() const { return m_apiOrigin; }
    [[nodiscard]] QString apiBaseUrl() const { return m_apiOrigin + QStringLiteral("/api"); }
    [[nodiscard]] QUrl hubUrl() const { return QUrl(m_apiOrigin + QStringLiteral("/hubs/chat")); }
    [[nodiscard]] const QString& webOrigin() const { return m_webOrigin; }
    [[nodiscard]] const QString& updateEndpoint() const { return m_updateEndpoint; }
    [[nodiscard]] const QString& updaterPublicKey() const { return m_updaterPublicKey; }

    // A REST path such as "/servers" (query allowed) below the API base URL.
    [[nodiscard]] QUrl restUrl(QStringView path) const;
    // The shareable invite link for a code in the interface language ("en" or "tr").
    [[nodiscard]] QString inviteLink(const QString& code, const QString& locale) const;

private:
    QString m_apiOrigin;
    QString m_webOrigin;
    QString m_updateEndpoint;
    QString m_updaterPublicKey;
};

} // namespace nivola::client
