#pragma once

#include "client/core/DialogViewModel.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ServerService;
class ServerStore;
class SessionStore;

// The delete or leave confirmation: the owner deletes and must type the server's name exactly;
// everyone else leaves.
class ServerRemovalViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString serverId READ serverId WRITE setServerId NOTIFY changed)
    // Where the dialog was opened: the rail keeps the server workspace, the sidebar goes home.
    Q_PROPERTY(bool fromRail MEMBER m_fromRail NOTIFY changed)
    Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
public:
    explicit ServerRemovalViewModel(QObject* parent = nullptr);

    void setServices(ServerService* service, ServerStore* servers, SessionStore* session);

    [[nodiscard]] QString serverId() const { return m_serverId; }
    void setServerId(const QString& serverId);
    [[nodiscard]] QString serverName() const;
    [[nodiscard]] bool deleting() const;
    [[nodiscard]] QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString& text);
    [[nodiscard]] bool canConfirm() const;

    Q_INVOKABLE void confirm() { run(); }

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    QCoro::Task<> run();

    QPointer<ServerService> m_service;
    QPointer<ServerStore> m_servers;
    QPointer<SessionStore> m_session;
    QString m_serverId;
    QString m_confirmation;
    bool m_fromRail = true;
};

} // namespace nivola::client
