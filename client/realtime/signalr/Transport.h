#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace nivola::signalr {

enum class TransportKind { WebSockets = 1, ServerSentEvents = 2, LongPolling = 4 };

[[nodiscard]] QString transportName(TransportKind kind);

// One way of carrying text records to and from the hub. After a successful `open` the
// transport reports `closed` exactly once: when the peer goes away, on a failure, or after `stop`.
class Transport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Nothing on success, otherwise why it could not connect.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> open(QUrl url, QString accessToken) = 0;
    virtual void send(const QByteArray& data) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual TransportKind kind() const = 0;

signals:
    void received(const QByteArray& data);
    // An empty text is a clean close.
    void closed(const QString& error);

protected:
    // Reports the end once, from the event loop, so no caller is re-entered.
    void finish(const QString& error);

private:
    bool m_finished = false;
};

[[nodiscard]] Transport* createTransport(TransportKind kind, QNetworkAccessManager& network, QObject* parent);

} // namespace nivola::signalr
