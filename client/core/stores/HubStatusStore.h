#pragma once

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace nivola::client {

// The hub connection as views and presence see it (typing entries join it with the hub).
class HubStatusStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(int latencyMs READ latencyOrMinusOne NOTIFY changed)
public:
    explicit HubStatusStore(QObject* parent) : QObject(parent) {}
    static HubStatusStore* create(QQmlEngine* engine, QJSEngine*);

    // "disconnected" (initial), "connecting", "connected" or "error".
    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] std::optional<int> latencyMs() const { return m_latency; }
    [[nodiscard]] bool isOffline() const
    {
        return m_status == QLatin1String("disconnected") || m_status == QLatin1String("error");
    }

    void setStatus(const QString& status);
    void setLatency(std::optional<int> latencyMs);
    void reset();

signals:
    void changed();

private:
    [[nodiscard]] int latencyOrMinusOne() const { return m_latency.value_or(-1); }

    QString m_status = QStringLiteral("disconnected");
    std::optional<int> m_latency;
};

} // namespace nivola::client
