#include "HubStatusStore.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

ConnectionIndicator connectionIndicator(const QString& status, std::optional<int> latencyMs)
{
    // The tooltips are the same in every language.
    if (status == QLatin1String("connecting"))
        return {0, QStringLiteral("neutral"), QStringLiteral("Ping • bağlanıyor")};
    if (status != QLatin1String("connected"))
        return {4, QStringLiteral("offline"), QStringLiteral("Ping • bağlantı yok")};
    if (!latencyMs)
        return {3, QStringLiteral("online"), QStringLiteral("Ping")};
    const int ms = *latencyMs;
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
    if (m_status == QLatin1String("disconnected") && !m_latency)
        return;
    m_status = QStringLiteral("disconnected");
    m_latency.reset();
    emit changed();
}

} // namespace nivola::client
