#pragma once

#include "DevService.h"
#include "Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

#include <utility>

namespace nivola::test {

// A raw WebSocket client of the local service's hub (JSON protocol) that collects the records it
// receives, keep-alive pings aside. Header-only: tests that use it link Qt6::WebSockets.
class HubSocket
{
public:
    static constexpr char kSeparator = '\x1e';
    static constexpr int kWaitMs = 5000;

    HubSocket(const DevService& service, const QString& accessToken)
    {
        const QString connectionToken =
            http("POST", service.url("/hubs/chat/negotiate?negotiateVersion=1"), {}, bearer(accessToken))
                .json()
                .value("connectionToken")
                .toString();
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            m_buffer += text.toUtf8();
            for (qsizetype end = m_buffer.indexOf(kSeparator); end >= 0; end = m_buffer.indexOf(kSeparator)) {
                const QJsonObject object = QJsonDocument::fromJson(m_buffer.left(end)).object();
                m_buffer.remove(0, end + 1);
                if (object.value("type").toInt() != 6)
                    m_records.append(object);
            }
        });
        m_socket.open(QUrl(service.origin().mid(4).prepend("ws") + "/hubs/chat?id=" + connectionToken +
                           "&access_token=" + accessToken));
    }

    // Connects and completes the handshake.
    bool start()
    {
        if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs))
            return false;
        send({{"protocol", "json"}, {"version", 1}});
        return next() == QJsonObject{};
    }

    // The next record; an empty object when none comes in time.
    QJsonObject next()
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                if (m_records.isEmpty())
                    return false;
                found = m_records.takeFirst();
                return true;
            },
            kWaitMs);
        return found;
    }

    // Invokes a method with one id argument; answers the completion's error, empty on success.
    // Events that come first are kept for `drain`.
    QString call(const QString& method, const QString& argument)
    {
        send({{"type", 1}, {"target", method}, {"arguments", QJsonArray{argument}}, {"invocationId", "c"}});
        for (QJsonObject answer = next(); !answer.isEmpty(); answer = next()) {
            if (answer.value("type").toInt() == 3 &&
                answer.value("invocationId").toString() == QLatin1String("c"))
                return answer.value("error").toString();
            m_kept.append(answer);
        }
        return QStringLiteral("no completion");
    }

    // The events that arrived before a ping's completion: the hub answers in order, so anything
    // sent to this connection earlier is here by then.
    QList<QJsonObject> drain()
    {
        send({{"type", 1}, {"target", "Ping"}, {"arguments", QJsonArray{}}, {"invocationId", "d"}});
        QList<QJsonObject> events = std::exchange(m_kept, {});
        for (QJsonObject answer = next(); !answer.isEmpty(); answer = next()) {
            if (answer.value("invocationId").toString() == QLatin1String("d"))
                return events;
            events.append(answer);
        }
        return events;
    }

private:
    void send(const QJsonObject& record)
    {
        m_socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact) + kSeparator));
    }

    QWebSocket m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_records;
    QList<QJsonObject> m_kept;
};

} // namespace nivola::test
