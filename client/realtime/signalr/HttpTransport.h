#pragma once

#include "EventStreamReader.h"
#include "Transport.h"

#include <QNetworkRequest>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace nivola::signalr {

// What the two HTTP transports share: requests carrying the token, and sending by POST one
// request at a time (later records are batched), so records reach the hub in order.
class HttpTransport : public Transport
{
    Q_OBJECT
public:
    HttpTransport(QNetworkAccessManager& network, QObject* parent);
    ~HttpTransport() override;

    void send(const QByteArray& data) override;

protected:
    [[nodiscard]] QNetworkRequest request(const QUrl& url) const;
    void remember(QUrl url, QString accessToken);
    [[nodiscard]] const QUrl& url() const { return m_url; }
    [[nodiscard]] bool isOpen() const { return m_open; }
    void setOpen(bool open) { m_open = open; }
    // Ends the transport with `error`, aborting every request still running.
    void fail(const QString& error);
    QNetworkAccessManager& m_network;

private:
    void flush();

    QUrl m_url;
    QString m_token;
    bool m_open = false;
    QByteArray m_pending;
    QPointer<QNetworkReply> m_sending;
};

class ServerSentEventsTransport final : public HttpTransport
{
    Q_OBJECT
public:
    using HttpTransport::HttpTransport;
    ~ServerSentEventsTransport() override;

    QCoro::Task<std::optional<QString>> open(QUrl url, QString accessToken) override;
    void stop() override;
    [[nodiscard]] TransportKind kind() const override { return TransportKind::ServerSentEvents; }

private:
    void readEvents();

    QPointer<QNetworkReply> m_stream;
    EventStreamReader m_events;
};

class LongPollingTransport final : public HttpTransport
{
    Q_OBJECT
public:
    using HttpTransport::HttpTransport;
    ~LongPollingTransport() override;

    QCoro::Task<std::optional<QString>> open(QUrl url, QString accessToken) override;
    void stop() override;
    [[nodiscard]] TransportKind kind() const override { return TransportKind::LongPolling; }

private:
    [[nodiscard]] QNetworkReply* poll();
    void pollLoop();

    QPointer<QNetworkReply> m_poll;
};

} // namespace nivola::signalr
