/*
 * Runs a realtime restart behind a busy flag that reconnect() checks first. The flag clears when
 * the awaited restart ends or when the hub reports a status other than "connecting", whichever
 * comes first.
 */
#include "ReconnectAction.h"

#include "client/core/EngineServices.h"
#include "client/core/api/RealtimeControl.h"
#include "client/core/stores/HubStatusStore.h"

namespace nivola::client {

ReconnectAction::ReconnectAction(RealtimeControl& realtime, HubStatusStore& hub, QObject* parent)
    : QObject(parent), m_realtime(realtime), m_hub(&hub)
{
    connect(&hub, &HubStatusStore::changed, this, [this] {
        if (m_hub && m_hub->status() != QLatin1String("connecting"))
            setBusy(false);
    });
}

ReconnectAction* ReconnectAction::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ReconnectAction>(engine);
}

void ReconnectAction::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ReconnectAction::reconnect()
{
    if (!m_busy)
        run();
}

QCoro::Task<> ReconnectAction::run()
{
    // The object may be destroyed during the await, so this guard is tested before any member is
    // touched again.
    QPointer<ReconnectAction> self(this);
    setBusy(true);
    co_await m_realtime.restartSignalR();
    if (self)
        setBusy(false);
}

} // namespace nivola::client
