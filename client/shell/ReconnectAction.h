#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include "client/core/stores/HubStatusStore.h"

namespace nivola::client {

class RealtimeControl;

// The connection banner's Reconnect: one restart at a time; the button stays disabled while
// it runs and frees up when the hub leaves "connecting".
class ReconnectAction : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    ReconnectAction(RealtimeControl& realtime, HubStatusStore& hub, QObject* parent);
    static ReconnectAction* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool busy() const { return m_busy; }
    Q_INVOKABLE void reconnect();

signals:
    void busyChanged();

private:
    QCoro::Task<> run();
    void setBusy(bool busy);

    RealtimeControl& m_realtime;
    QPointer<HubStatusStore> m_hub;
    bool m_busy = false;
};

} // namespace nivola::client
