#pragma once

#include <QObject>
#include <QQmlEngine>

#include <QHash>
#include <QList>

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

class Scheduler;

// Someone typing in a place: a text channel, or a conversation (its id in `channelId`).
struct TypingEntry
{
    QString channelId;
    QString userId;
    QString username;
    QString displayName;

    bool operator==(const TypingEntry&) const = default;
};

[[nodiscard]] ConnectionIndicator connectionIndicator(const QString& status, std::optional<int> latencyMs);

// The hub connection as views and presence see it, and who is typing where.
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

    // Typing entries under a key (channel or conversation id), in the order of their latest
    // signal, at most one per user.
    [[nodiscard]] QList<TypingEntry> typing(const QString& key) const { return m_typing.value(key); }
    // Replaces the user's entry under the key and puts it last.
    void setTyping(const QString& key, const TypingEntry& entry);
    void clearTyping(const QString& key, const QString& userId);
    // A typing signal: the entry lasts 3 s after the user's latest signal in that place. Timers
    // need the scheduler; without one the entry stays until cleared.
    void noteTyping(const QString& key, const TypingEntry& entry);
    void setScheduler(Scheduler* scheduler) { m_scheduler = scheduler; }

    static constexpr int kTypingExpiryMs = 3000;

signals:
    void changed();
    void typingChanged(const QString& key);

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
    QHash<QString, QList<TypingEntry>> m_typing;
    Scheduler* m_scheduler = nullptr;
    // Per key + ":" + user id: the latest signal's number. A timer that finds a later number
    // was replaced and does nothing, which is how an expiry is cancelled.
    QHash<QString, quint64> m_typingSignal;
    quint64 m_typingSequence = 0;
};

} // namespace nivola::client
