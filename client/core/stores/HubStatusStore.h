#pragma once

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace nivola::client {

// The connection indicator beside the user's name: how many of its four bars are lit, in which
// look ("online", "neutral" or "offline"), and its tooltip.
struct ConnectionIndicator
{
    int bars = 0;
    QString look;
    QString tooltip;
};

[[nodiscard]] ConnectionIndicator connectionIndicator(const QString& status, std::optional<int> latencyMs);

// The hub connection as views and presence see it (typing entries join it with the hub).
class HubStatusStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(int latencyMs READ latencyOrMinusOne NOTIFY changed)
    Q_PROPERTY(int indicatorBars READ indicatorBars NOTIFY changed)
    Q_PROPERTY(QString indicatorLook READ indicatorLook NOTIFY changed)
    Q_PROPERTY(QString indicatorTooltip READ indicatorTooltip NOTIFY changed)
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
    [[nodiscard]] int indicatorBars() const { return connectionIndicator(m_status, m_latency).bars; }
    [[nodiscard]] QString indicatorLook() const { return connectionIndicator(m_status, m_latency).look; }
    [[nodiscard]] QString indicatorTooltip() const
    {
        return connectionIndicator(m_status, m_latency).tooltip;
    }

    QString m_status = QStringLiteral("disconnected");
    std::optional<int> m_latency;
};

} // namespace nivola::client
