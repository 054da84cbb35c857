/*
 * Derives the settings tabs from the user's permissions in one server and keeps the selected tab
 * among them. openFor sets the server and forces a new selection, while store changes recompute
 * the tabs through the same refreshTabs and keep the selection if the list is unchanged. Services
 * must be set before openFor, or the tab list comes out empty.
 */
#include "ServerSettingsViewModel.h"

#include "Permissions.h"
#include "ServerSettingsActions.h"

#include "client/core/EngineServices.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

ServerSettingsViewModel::ServerSettingsViewModel(QObject* parent) : DialogViewModel(parent) {}

void ServerSettingsViewModel::resolveServices(QQmlEngine* engine)
{
    // Services set beforehand, through setServices, are kept.
    if (!m_actions)
        setServices(registeredService<ServerSettingsActions>(engine), registeredService<ServerStore>(engine));
}

void ServerSettingsViewModel::setServices(ServerSettingsActions* actions, ServerStore* servers)
{
    m_actions = actions;
    m_servers = servers;
    // Connecting does not compute the tabs; they stay as they are until openFor or the next store
    // change.
    if (m_servers)
        connect(m_servers, &ServerStore::serversChanged, this, [this] { refreshTabs(false); });
}

QStringList ServerSettingsViewModel::visibleTabs(const ServerSummary& server, const QString& userId)
{
    const auto can = [&](QLatin1StringView permission) {
        return hasServerPermission(&server, permission, userId);
    };
    // Any one of these permissions opens both the moderation and the bans tab.
    const bool moderates = can(permission::ManageRoles) || can(permission::KickMembers) ||
                           can(permission::MuteMembers) || can(permission::BanMembers) ||
                           can(permission::TimeoutMembers);
    const QList<std::pair<QString, bool>> tabs{
        {QStringLiteral("general"), can(permission::ManageServerSettings)},
        {QStringLiteral("permissions"), can(permission::EditChannels)},
        {QStringLiteral("roles"), can(permission::ManageRoles)},
        {QStringLiteral("reactionRoles"), can(permission::ManageRoles)},
        {QStringLiteral("emojis"), can(permission::ManageCustomEmoji)},
        {QStringLiteral("moderation"), moderates},
        {QStringLiteral("bans"), moderates},
        {QStringLiteral("invites"), can(permission::CreateInvites) || can(permission::ManageInvites)},
    };
    QStringList shown;
    for (const auto& [key, allowed] : tabs) {
        if (allowed)
            shown.append(key);
    }
    return shown;
}

QString ServerSettingsViewModel::firstTab(const QStringList& tabs)
{
    // reactionRoles and bans are not candidates, and need not be: visibleTabs gives them only
    // together with roles and moderation, which are. With ManageRoles alone the tabs are roles,
    // reactionRoles, moderation and bans, and roles is chosen.
    for (const char* candidate : {"general", "permissions", "roles", "emojis", "moderation", "invites"}) {
        if (tabs.contains(QLatin1StringView(candidate)))
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("general");
}

QString ServerSettingsViewModel::serverName() const
{
    const auto server = m_servers ? m_servers->server(m_serverId) : std::nullopt;
    return server ? server->name : QString();
}

QVariantList ServerSettingsViewModel::tabList() const
{
    QVariantList tabs;
    for (const QString& key : m_tabs)
        tabs.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("labelKey"), QStringLiteral("serverSettings.nav.") + key}});
    return tabs;
}

void ServerSettingsViewModel::setCurrentTab(const QString& tab)
{
    // A tab outside the permitted list is ignored, so QML cannot select one the user may not use.
    if (tab == m_currentTab || !m_tabs.contains(tab))
        return;
    m_currentTab = tab;
    emit changed();
}

void ServerSettingsViewModel::openFor(const QString& serverId)
{
    m_serverId = serverId;
    refreshTabs(true);
}

void ServerSettingsViewModel::refreshTabs(bool serverChanged)
{
    const auto server = m_servers ? m_servers->server(m_serverId) : std::nullopt;
    // An unknown server or missing services give an empty list, not an error.
    const QStringList tabs = server && m_actions ? visibleTabs(*server, m_actions->userId()) : QStringList();
    // A different server always gets its first tab, even when its list equals the previous one.
    if (!serverChanged && tabs == m_tabs) {
        emit changed(); // the name may have changed
        return;
    }
    m_tabs = tabs;
    // Any change in the list moves the selection, even if the current tab is still permitted:
    // losing emojis while on invites leads back to the first tab.
    m_currentTab = firstTab(m_tabs);
    emit changed();
}

} // namespace nivola::client
