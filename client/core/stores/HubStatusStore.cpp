#include "HubStatusStore.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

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
