/*
 * Derives the dialog's tabs from whether a server is active and keeps the current tab among them.
 * setCurrentTab() refuses a tab that is not offered, while prepare() and followActiveServer() fall
 * back to the profile. The tab list is computed on each read, so changed() is what makes views
 * fetch it again.
 */
#include "SettingsDialogViewModel.h"

#include "client/core/EngineServices.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

SettingsDialogViewModel::SettingsDialogViewModel(QObject* parent) : DialogViewModel(parent) {}

void SettingsDialogViewModel::resolveServices(QQmlEngine* engine)
{
    // Services that were already set stay in place, and their signals are not connected a second
    // time.
    if (!m_servers)
        setServices(registeredService<ServerStore>(engine));
}

void SettingsDialogViewModel::setServices(ServerStore* servers)
{
    m_servers = servers;
    if (!m_servers)
        return;
    connect(m_servers, &ServerStore::activeServerIdChanged, this,
            &SettingsDialogViewModel::followActiveServer);
    // The active server can leave the list while its id stays the same, so the id signal alone is
    // not enough.
    connect(m_servers, &ServerStore::serversChanged, this, &SettingsDialogViewModel::followActiveServer);
}

QStringList SettingsDialogViewModel::tabsFor(bool serverActive)
{
    if (serverActive)
        return {QStringLiteral("profile"), QStringLiteral("server"), QStringLiteral("audio"),
                QStringLiteral("security"), QStringLiteral("app")};
    return {QStringLiteral("profile"), QStringLiteral("audio"), QStringLiteral("security"),
            QStringLiteral("app")};
}

bool SettingsDialogViewModel::serverActive() const
{
    // An id is not enough: the store must still know a server under it.
    return m_servers && m_servers->server(m_servers->activeServerId()).has_value();
}

QStringList SettingsDialogViewModel::tabKeys() const
{
    return tabsFor(serverActive());
}

QVariantList SettingsDialogViewModel::tabList() const
{
    QVariantList tabs;
    for (const QString& key : tabKeys())
        tabs.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("labelKey"), QStringLiteral("settings.nav.") + key}});
    return tabs;
}

void SettingsDialogViewModel::setCurrentTab(const QString& tab)
{
    if (tab == m_currentTab || !tabKeys().contains(tab))
        return;
    m_currentTab = tab;
    emit changed();
}

void SettingsDialogViewModel::prepare(const QString& tab)
{
    const QString wanted = tab.isEmpty() ? QStringLiteral("audio") : tab;
    m_currentTab = tabKeys().contains(wanted) ? wanted : QStringLiteral("profile");
    emit changed();
}

void SettingsDialogViewModel::followActiveServer()
{
    if (m_currentTab == QLatin1StringView("server") && !serverActive())
        m_currentTab = QStringLiteral("profile");
    // Sent even when the current tab stays, because the server tab may have appeared or gone.
    emit changed();
}

} // namespace nivola::client
