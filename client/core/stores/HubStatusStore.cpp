/*
 * Keeps the hub connection's status and latency, derives the indicator from them, and tracks who
 * is typing under each key. A typing signal goes through noteTyping to setTyping and arms a timer
 * that ends in clearTyping; the signal number stored per key and user decides whether that timer
 * still counts. Setters emit only when something changed.
 */
#include "HubStatusStore.h"

#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"

namespace nivola::client {

ConnectionIndicator connectionIndicator(const QString& status, std::optional<int> latencyMs)
{
    // The tooltips are the same in every language.
    if (status == QLatin1String("connecting"))
        return {0, QStringLiteral("neutral"), QStringLiteral("Ping • bağlanıyor")};
    if (status != QLatin1String("connected"))
        return {4, QStringLiteral("offline"), QStringLiteral("Ping • bağlantı yok")};
    // Connected, but with no latency measured yet: three bars and a tooltip without a number.
    if (!latencyMs)
        return {3, QStringLiteral("online"), QStringLiteral("Ping")};
    const int ms = *latencyMs;
    // The upper bounds are inclusive: 80 ms gives 4 bars, 81 and 140 give 3, 220 gives 2 and 221
    // gives 1.
    const int bars = ms <= 80 ? 4 : ms <= 140 ? 3 : ms <= 220 ? 2 : 1;
    return {bars, QStringLiteral("online"), QStringLiteral("Ping • %1 ms").arg(ms)};
}

HubStatusStore* HubStatusStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<HubStatusStore>(engine);
}

void HubStatusStore::setStatus(const QString& status)
{
    static const QStringList known{QStringLiteral("disconnected"), QStringLiteral("connecting"),
                                   QStringLiteral("connected"), QStringLiteral("error")};
    // An unknown word is dropped, so m_status only ever holds one of these four.
    if (!known.contains(status) || status == m_status)
        return;
    m_status = status;
    emit changed();
}

void HubStatusStore::setLatency(std::optional<int> latencyMs)
{
    if (latencyMs == m_latency)
        return;
    m_latency = latencyMs;
    emit changed();
}

void HubStatusStore::reset()
{
    // The keys are copied first because the map is emptied before the signals go out; a listener
    // that reads typing(key) then gets an empty list.
    const QList<QString> typingKeys = m_typing.keys();
    m_typing.clear();
    // Pending timers now look up 0, which no signal carries since numbering starts at 1.
    // m_typingSequence is not reset, or a new signal could reuse the number an old timer holds.
    m_typingSignal.clear();
    for (const QString& key : typingKeys)
        emit typingChanged(key);
    if (m_status == QLatin1String("disconnected") && !m_latency)
        return;
    m_status = QStringLiteral("disconnected");
    m_latency.reset();
    emit changed();
}

void HubStatusStore::setTyping(const QString& key, const TypingEntry& entry)
{
    QList<TypingEntry> list = m_typing.value(key);
    const qsizetype before = list.size();
    list.removeIf([&entry](const TypingEntry& other) { return other.userId == entry.userId; });
    // True only if the user's single entry was last and equal; a repeated signal from the latest
    // typist then stays silent.
    if (list.size() == before - 1 && before > 0 && m_typing.value(key).last() == entry)
        return; // already the latest entry, unchanged
    list.append(entry);
    m_typing.insert(key, list);
    emit typingChanged(key);
}

void HubStatusStore::clearTyping(const QString& key, const QString& userId)
{
    auto it = m_typing.find(key);
    if (it == m_typing.end())
        return;
    QList<TypingEntry> list = *it;
    if (list.removeIf([&userId](const TypingEntry& entry) { return entry.userId == userId; }) == 0)
        return;
    // Dropping empty lists keeps reset from signalling keys where nobody types.
    if (list.isEmpty())
        m_typing.erase(it);
    else
        *it = list;
    emit typingChanged(key);
}

void HubStatusStore::noteTyping(const QString& key, const TypingEntry& entry)
{
    if (key.isEmpty() || entry.userId.isEmpty())
        return;
    setTyping(key, entry);
    if (!m_scheduler)
        return;
    const QString timer = key + QLatin1Char(':') + entry.userId;
    const quint64 signal = ++m_typingSequence;
    m_typingSignal.insert(timer, signal);
    // With signals at 0 s and 2 s, the timer at 3 s finds the later number and does nothing; the
    // one at 5 s clears the entry.
    m_scheduler->runAfter(kTypingExpiryMs, this, [this, key, timer, signal, userId = entry.userId] {
        if (m_typingSignal.value(timer) != signal)
            return;
        m_typingSignal.remove(timer);
        clearTyping(key, userId);
    });
}

} // namespace nivola::client
