#pragma once

#include "client/core/DialogViewModel.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>

namespace nivola::client {

class ServerSettingsActions;
class ServerStore;
struct ServerSummary;

// The server settings dialog's frame: which tabs the user may use in this server, and the one
// shown. The first tab is chosen again whenever the server or the user's permissions change.
class ServerSettingsViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString serverId READ serverId NOTIFY changed)
    Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
    // [{key, labelKey}] in navigation order.
    Q_PROPERTY(QVariantList tabs READ tabList NOTIFY changed)
    Q_PROPERTY(QString currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
public:
    explicit ServerSettingsViewModel(QObject* parent = nullptr);

    void setServices(ServerSettingsActions* actions, ServerStore* servers);

    // The tabs the user may use, in navigation order (the owner gets all of them).
    [[nodiscard]] static QStringList visibleTabs(const ServerSummary& server, const QString& userId);
    // The first of general, permissions, roles, emojis, moderation, invites among `tabs`;
    // general when none.
    [[nodiscard]] static QString firstTab(const QStringList& tabs);

    [[nodiscard]] QString serverId() const { return m_serverId; }
    [[nodiscard]] QString serverName() const;
    [[nodiscard]] QStringList tabKeys() const { return m_tabs; }
    [[nodiscard]] QVariantList tabList() const;
    [[nodiscard]] QString currentTab() const { return m_currentTab; }
    void setCurrentTab(const QString& tab);

    Q_INVOKABLE void openFor(const QString& serverId);

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    void refreshTabs(bool serverChanged);

    QPointer<ServerSettingsActions> m_actions;
    QPointer<ServerStore> m_servers;
    QString m_serverId;
    QStringList m_tabs;
    QString m_currentTab;
};

} // namespace nivola::client
