#pragma once

#include "Clock.h"
#include "Diagnostics.h"
#include "LoginThrottle.h"
#include "Router.h"
#include "Voice.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

#include <memory>

namespace nivola::devservice {

class Database;
class HubServer;
class Releases;
class Storage;
class Tokens;

struct ServiceOptions
{
    bool testHooks = false;
    qint64 accessTokenLifetimeSeconds = 15 * 60;
    QString storageDir;
    qint64 maxJsonBodyBytes = 1 << 20;
    qint64 maxUploadBodyBytes = 40 << 20;
    // The request line and headers together; a larger head is refused with 431.
    qsizetype maxHeadBytes = 64 << 10;
    // The origin the absolute URLs in answers name (upload targets, stored images, the update
    // package), e.g. "https://chat.example". Empty: the address the service listens on. Never the
    // request's Host header, which any client can set.
    QString publicOrigin;
    // The chat hub: how often it pings clients, how long a silent client stays connected, how
    // long a long poll is held, and the largest record it takes.
    int hubKeepAliveMs = 15000;
    int hubClientTimeoutMs = 30000;
    int hubLongPollMs = 25000;
    qint64 hubMaxRecordBytes = 1 << 20;
    // The desktop version the update manifest offers; empty: none (the manifest answers 204).
    QString offeredUpdate;
    // The media server of voice rooms: its address for clients, and the key and secret its access
    // tokens are signed with. Voice joins are refused while any is empty.
    QString voiceUrl;
    QString voiceKey;
    QString voiceSecret;
    qint64 voiceTokenLifetimeSeconds = 6 * 60 * 60;
};

// The local Nivola service: REST under "/api", storage targets under "/storage" and "/media", the
// chat hub under "/hubs/chat", and, with test hooks on, the test surface under "/__test".
class Service final : public QAbstractHttpServer
{
    Q_OBJECT
public:
    Service(Database& database, ServiceOptions options, QObject* parent = nullptr);
    ~Service() override;

    // Listens with every connection's request heads checked first (RequestGuard); answers the
    // port, 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);

    [[nodiscard]] Database& db() const { return m_db; }
    [[nodiscard]] Tokens& tokens() const { return *m_tokens; }
    [[nodiscard]] Storage& storage() const { return *m_storage; }
    [[nodiscard]] Diagnostics& diagnostics() { return m_diagnostics; }
    [[nodiscard]] const ServiceOptions& options() const { return m_options; }
    [[nodiscard]] HubServer& hub() const { return *m_hub; }
    [[nodiscard]] Clock& clock() { return m_clock; }
    [[nodiscard]] LoginThrottle& loginThrottle() { return m_loginThrottle; }
    [[nodiscard]] Releases& releases() const { return *m_releases; }
    [[nodiscard]] VoiceOccupancy& voice() { return m_voice; }

    // Checks an access token as every authenticated route does (signature, expiry, existing user,
    // live session, no platform lock) and fills in the request's user and session. Answers the
    // refusal when there is one; an empty token is a missing one.
    [[nodiscard]] std::optional<Response> authenticateToken(const QByteArray& token, Request& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    [[nodiscard]] Response process(Request& request, const Router::Match& match);
    // The origin for absolute URLs of an answer on `socket`.
    [[nodiscard]] QString originFor(const QTcpSocket* socket) const;
    [[nodiscard]] std::optional<Response> authenticate(Request& request);

    Database& m_db;
    ServiceOptions m_options;
    QHostAddress m_listenAddress;
    quint16 m_listenPort = 0;
    std::unique_ptr<Tokens> m_tokens;
    std::unique_ptr<Storage> m_storage;
    Diagnostics m_diagnostics;
    Clock m_clock;
    LoginThrottle m_loginThrottle{m_clock};
    Router m_router;
    std::unique_ptr<HubServer> m_hub;
    std::unique_ptr<Releases> m_releases;
    VoiceOccupancy m_voice;
};

} // namespace nivola::devservice
