/*
 * Builds the flat list of headers and members that a view shows for one server. Store signals, a
 * locale or settings change, a new server id and a changed own status all end in rebuild(), which
 * reads the directory afresh, groups it, cuts it to the render limit and hands the rows to the
 * base model. Paging runs in two stages: showMore() first reveals members already loaded, and only
 * when none are left may fetchNextPage() emit a request. The model fetches nothing itself; a new
 * page arrives through the directory signals.
 */
#include "MemberListModel.h"

#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"

namespace nivola::client {

namespace {

const QString kHeader = QStringLiteral("header");
const QString kMember = QStringLiteral("member");

// Gives a header row its key. The "group:" prefix keeps it apart from the "member:" keys that
// rebuild() makes, and a role group uses its role id rather than its title, so renaming a role
// leaves the key as it was.
QString groupKey(const MemberGroup& group)
{
    switch (group.kind) {
    case MemberGroup::Kind::Role:
        return QStringLiteral("group:role:") + group.roleId;
    case MemberGroup::Kind::Online:
        return QStringLiteral("group:online");
    case MemberGroup::Kind::Offline:
        return QStringLiteral("group:offline");
    }
    // Reached only if kind holds a value outside the enumerators above, since each case returns.
    return {};
}

} // namespace

MemberListModel::MemberListModel(QObject* parent)
    : KeyedListModel({"kind", "title", "count", "label", "userId", "name", "initial", "avatarUrl", "status",
                      "roleColor", "isBot", "statusKey", "username"},
                     parent)
{}

void MemberListModel::componentComplete()
{
    // Presence comes first so that the own status is already known when setServices() does its
    // rebuild with the directory; the other order would group the members once without it.
    QQmlEngine* engine = qmlEngine(this);
    setPresenceSources(registeredService<SessionStore>(engine), registeredService<HubStatusStore>(engine),
                       registeredService<PresencePreferenceStore>(engine));
    setServices(registeredService<ServerStore>(engine), registeredService<Localizer>(engine),
                registeredService<SettingsStore>(engine));
}

void MemberListModel::setServices(ServerStore* servers, Localizer* localizer, SettingsStore* settings)
{
    // Drops the connections to the previous stores; without this a replaced store that is still
    // alive would go on triggering rebuilds, and setting the same store twice would double them.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_servers = servers;
    m_localizer = localizer;
    m_settings = settings;
    if (m_servers) {
        // The directory signals carry the id of the server they concern, so changes to servers not
        // on show cost no rebuild. The id is compared at signal time because the shown server can
        // change after connecting.
        const auto rebuildFor = [this](const QString& serverId) {
            if (serverId == shownServerId())
                rebuild();
        };
        m_connections << connect(m_servers, &ServerStore::memberDirectoryChanged, this, rebuildFor)
                      << connect(m_servers, &ServerStore::memberDirectoryStateChanged, this, rebuildFor)
                      << connect(m_servers, &ServerStore::rolesChanged, this, rebuildFor)
                      << connect(m_servers, &ServerStore::activeServerIdChanged, this, [this] {
                             // An explicitly set server id does not follow the active server, so
                             // the change matters only while m_serverId is empty.
                             if (m_serverId.isEmpty())
                                 rebuild();
                         });
    }
    if (m_localizer)
        m_connections << connect(m_localizer, &Localizer::localeChanged, this, &MemberListModel::rebuild);
    if (m_settings)
        m_connections << connect(m_settings, &SettingsStore::changed, this, &MemberListModel::rebuild);
    rebuild();
}

void MemberListModel::setPresenceSources(SessionStore* session, HubStatusStore* hub,
                                         PresencePreferenceStore* preference)
{
    for (const QMetaObject::Connection& connection : std::as_const(m_presenceConnections))
        disconnect(connection);
    m_presenceConnections.clear();
    m_session = session;
    m_hub = hub;
    m_preference = preference;
    // The own status is computed from all three sources together, so with one missing there is
    // nothing to listen for and updateOwnStatus() clears the override.
    if (m_session && m_hub && m_preference) {
        m_presenceConnections << connect(m_session, &SessionStore::changed, this,
                                         &MemberListModel::updateOwnStatus)
                              << connect(m_hub, &HubStatusStore::changed, this,
                                         &MemberListModel::updateOwnStatus)
                              << connect(m_preference, &PresencePreferenceStore::preferenceChanged, this,
                                         &MemberListModel::updateOwnStatus);
    }
    updateOwnStatus();
}

void MemberListModel::updateOwnStatus()
{
    if (!m_session || !m_hub || !m_preference || !m_session->user()) {
        setOwnStatus(std::nullopt);
        return;
    }
    setOwnStatus(
        OwnStatus{m_session->user()->id, ownShownStatus(m_hub->isOffline(), m_preference->preference())});
}

void MemberListModel::setOwnStatus(const std::optional<OwnStatus>& own)
{
    // Session and hub signals may fire without altering the status shown; comparing first avoids a
    // full rebuild each time.
    if (own == m_own)
        return;
    m_own = own;
    rebuild();
}

void MemberListModel::setServerId(const QString& serverId)
{
    if (serverId == m_serverId)
        return;
    m_serverId = serverId;
    emit serverIdChanged();
    rebuild();
}

QString MemberListModel::shownServerId() const
{
    // Without a store this returns m_serverId even when it is empty, and rebuild() then produces
    // an empty list.
    if (!m_serverId.isEmpty() || !m_servers)
        return m_serverId;
    return m_servers->activeServerId();
}

QString MemberListModel::locale() const
{
    return m_localizer ? m_localizer->locale() : QStringLiteral("en");
}

bool MemberListModel::locallyMuted(const QString& userId) const
{
    // A server with no entry yields an empty default from value(), so nobody counts as muted
    // there.
    return m_settings && m_settings->localMutedUsersByServer().value(shownServerId()).contains(userId);
}

bool MemberListModel::canFetchMorePages() const
{
    // Loaded but unrendered members take precedence: with 150 loaded and a limit of 120, this
    // stays false until showMore() raises the limit to 200.
    return m_canFetch && !canShowMore();
}

bool MemberListModel::loading() const
{
    return m_loading;
}

bool MemberListModel::nearEnd(qreal contentY, qreal contentHeight, qreal viewportHeight)
{
    // Content that barely overflows gives little to scroll, so it counts as near the end at any
    // position: 600 high in a 560 viewport is below 560 + 48.
    if (contentHeight < viewportHeight + kMinimumOverflow)
        return true;
    // Measures what lies below the visible part. Content of 2000 in a 600 viewport, scrolled to
    // 1160, leaves exactly 240 and qualifies; at 1159 it does not.
    return contentHeight - (contentY + viewportHeight) <= kAutoFetchDistance;
}

void MemberListModel::showMore()
{
    if (!canShowMore())
        return;
    m_renderLimit += kRenderStep;
    rebuild();
}

void MemberListModel::fetchNextPage()
{
    if (canFetchMorePages())
        emit fetchMoreRequested();
}

void MemberListModel::viewportChanged(qreal contentY, qreal contentHeight, qreal viewportHeight)
{
    if (nearEnd(contentY, contentHeight, viewportHeight))
        fetchNextPage();
}

void MemberListModel::rebuild()
{
    const QString serverId = shownServerId();
    if (serverId != m_renderedServerId) {
        // Another server starts again from the first batch.
        m_renderedServerId = serverId;
        m_renderLimit = kFirstRendered;
    }

    QList<MemberGroup> groups;
    MemberDirectoryState state;
    QList<RoleInfo> roles;
    if (m_servers && !serverId.isEmpty()) {
        state = m_servers->memberDirectoryState(serverId);
        roles = m_servers->roles(serverId);
        groups = groupMembers(m_servers->memberDirectory(serverId), roles, locale(), m_own);
    }
    // Read again here because it is also needed when the block above was skipped; locale() falls
    // back to "en" without a localizer.
    const QString language = locale();
    const bool complete = directoryComplete(state);

    // Counts the members of all groups before the cut below, so that canShowMore() can tell loaded
    // members from rendered ones.
    int loaded = 0;
    for (const MemberGroup& group : std::as_const(groups))
        loaded += int(group.members.size());

    QList<Row> rows;
    // Only members use up the budget, not headers. With a limit of 120 and groups of 100 and 50,
    // the rows are a header, 100 members, a header and 20 members.
    int budget = m_renderLimit;
    for (const MemberGroup& group : std::as_const(groups)) {
        // Stops before the header of a group that would have no member rendered under it.
        if (budget <= 0)
            break;
        // The values follow the order of the names given to the constructor, so a new column needs
        // a value at the same place in both row kinds. The count is the whole group's, not the
        // rendered part, and -1 while pages are still to come.
        rows.append({groupKey(group),
                     {kHeader, groupTitle(group, language), complete ? int(group.members.size()) : -1,
                      groupLabel(group, language, complete), QString(), QString(), QString(), QString(),
                      QString(), QString(), false, QString(), QString()}});
        for (const MemberInfo& member : group.members) {
            if (budget-- <= 0)
                break;
            const QString name = shownName(member);
            rows.append({QStringLiteral("member:") + member.userId,
                         {kMember, QString(), -1, QString(), member.userId, name, initialOf(name),
                          member.avatarUrl.value_or(QString()), member.status,
                          highestRoleColor(member, roles, language).value_or(QString()), member.isBot,
                          memberStatusKey(member, locallyMuted(member.userId)), member.username}});
        }
    }
    setRows(std::move(rows));

    // A further page exists while there is a cursor; a running load blocks another request.
    const bool canFetch = state.nextCursor.has_value() && !state.loading;
    // m_renderLimit was already changed by showMore() or a server switch, so the limit last
    // announced is kept separately to notice the difference. The signal follows setRows(), so
    // listeners find the new rows in place.
    if (loaded != m_loadedCount || canFetch != m_canFetch || state.loading != m_loading ||
        m_renderLimit != m_lastRenderLimit) {
        m_loadedCount = loaded;
        m_canFetch = canFetch;
        m_loading = state.loading;
        m_lastRenderLimit = m_renderLimit;
        emit pagingChanged();
    }
}

} // namespace nivola::client
