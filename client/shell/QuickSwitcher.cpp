/*
 * Builds a ranked jump list and acts on the row picked from it. Opening, typing and store signals
 * lead to refresh(), which gathers the entries, passes them through rank() with the current query
 * and keeps the rows in m_results. The selection is an index into those rows, so refresh() and
 * close() pull it back when they shrink. activate() turns a row into a workspace or server change
 * and then closes the list. While the list is closed refresh() does nothing, and toggle() builds
 * the rows anew.
 */
#include "QuickSwitcher.h"

#include "client/core/EngineServices.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/WorkspaceStore.h"

#include <algorithm>

namespace nivola::client {

QuickSwitcher::QuickSwitcher(ServerStore& servers, WorkspaceStore& workspace, SessionStore& session,
                             ServerOpener openServer, QObject* parent)
    : QObject(parent), m_servers(servers), m_workspace(workspace), m_session(session),
      m_openServer(std::move(openServer))
{
    // The list follows the stores while it is open.
    connect(&m_servers, &ServerStore::serversChanged, this, &QuickSwitcher::refresh);
    connect(&m_servers, &ServerStore::channelsChanged, this, &QuickSwitcher::refresh);
    // Losing the session closes the list, since toggle() admits only authenticated sessions and
    // the rows would otherwise outlast the sign-out.
    connect(&m_session, &SessionStore::changed, this, [this] {
        if (!m_session.isAuthenticated())
            close();
    });
}

QuickSwitcher* QuickSwitcher::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<QuickSwitcher>(engine);
}

void QuickSwitcher::setConversations(ConversationEntries conversations, ConversationStore& store)
{
    m_conversations = std::move(conversations);
    connect(&store, &ConversationStore::summariesChanged, this, &QuickSwitcher::refresh);
    refresh();
}

QList<SwitcherEntry> QuickSwitcher::entries() const
{
    QList<SwitcherEntry> list;
    for (const ServerSummary& server : m_servers.servers()) {
        list.append({QStringLiteral("server"),
                     server.id,
                     server.name,
                     server.id,
                     server.name,
                     {},
                     {},
                     server.iconUrl.value_or(QString())});
        for (const ChannelInfo& channel : m_servers.channels(server.id)) {
            if (!channel.isText() && !channel.isVoice())
                continue;
            // Administrator stands in for ViewChannel, so a channel is dropped only when both are
            // missing.
            if (!channel.effectivePermissions.contains(QLatin1String("ViewChannel")) &&
                !channel.effectivePermissions.contains(QLatin1String("Administrator")))
                continue;
            list.append({QStringLiteral("channel"),
                         channel.id,
                         channel.name,
                         server.id,
                         server.name,
                         channel.type,
                         server.name,
                         {}});
        }
    }
    // Until setConversations() has supplied a provider this function is empty, and calling an
    // empty std::function throws.
    if (m_conversations)
        list.append(m_conversations());
    return list;
}

QList<SwitcherEntry> QuickSwitcher::rank(const QList<SwitcherEntry>& entries, const QString& query)
{
    const QString needle = query.toLower();
    // With nothing typed the first entries stay in build order, so servers and channels can fill
    // the list before conversations get a place.
    if (needle.isEmpty())
        return entries.mid(0, kMaxResults);
    QList<std::pair<int, SwitcherEntry>> scored;
    for (const SwitcherEntry& entry : entries) {
        const QString name = entry.name.toLower();
        // For the query "gen", "Gen" scores 1000, "general" 500 and "the-general" 196 (200 − 4); a
        // name without it is skipped.
        int score = 0;
        if (name == needle)
            score = 1000;
        else if (name.startsWith(needle))
            score = 500;
        else if (const qsizetype index = name.indexOf(needle); index >= 0)
            score = 200 - static_cast<int>(index);
        else
            continue;
        scored.append({score, entry});
    }
    // The sort is stable to keep build order among equal scores. The cut comes afterwards, or a
    // late exact match could be lost.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<SwitcherEntry> result;
    for (qsizetype i = 0; i < scored.size() && i < kMaxResults; ++i)
        result.append(scored.at(i).second);
    return result;
}

QVariantList QuickSwitcher::results() const
{
    QVariantList list;
    for (const SwitcherEntry& entry : m_results)
        list.append(QVariantMap{{"kind", entry.kind},
                                {"id", entry.id},
                                {"name", entry.name},
                                {"detail", entry.detail},
                                {"channelType", entry.channelType},
                                {"iconUrl", entry.iconUrl}});
    return list;
}

void QuickSwitcher::refresh()
{
    if (!m_open)
        return;
    m_results = rank(entries(), m_query);
    emit resultsChanged();
    // A shrunken list moves the selection onto its last row.
    if (m_selected >= m_results.size())
        select(std::max(0, static_cast<int>(m_results.size()) - 1));
}

void QuickSwitcher::toggle()
{
    if (m_open) {
        close();
        return;
    }
    if (!m_session.isAuthenticated())
        return;
    // Has to be set before refresh(), which returns early on a closed list.
    m_open = true;
    emit openChanged();
    refresh();
}

void QuickSwitcher::close()
{
    if (!m_open)
        return;
    m_open = false;
    // Query and rows are dropped so that the next opening starts unfiltered, with the first row
    // selected.
    m_query.clear();
    m_results.clear();
    emit openChanged();
    emit resultsChanged();
    select(0);
}

void QuickSwitcher::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    refresh();
}

void QuickSwitcher::select(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    emit selectionChanged();
}

void QuickSwitcher::moveDown()
{
    if (!m_results.isEmpty())
        select((m_selected + 1) % static_cast<int>(m_results.size()));
}

void QuickSwitcher::moveUp()
{
    // Adding the size first keeps the left operand from going negative, because % keeps its sign
    // in C++: with 5 rows, row 0 moves to 4 instead of -1.
    if (!m_results.isEmpty())
        select((m_selected - 1 + static_cast<int>(m_results.size())) % static_cast<int>(m_results.size()));
}

void QuickSwitcher::activate(int index)
{
    // Also covers activateSelected() on an empty list, where even index 0 is out of range.
    if (index < 0 || index >= m_results.size())
        return;
    // Taken as a copy: if a call below raises a store signal, refresh() replaces m_results while
    // the entry is still in use.
    const SwitcherEntry entry = m_results.at(index);
    if (entry.kind == QLatin1String("conversation")) {
        m_workspace.setActiveWorkspace(QStringLiteral("friends"));
        m_workspace.setSelectedConversationId(entry.id);
    } else {
        // Opened as the rail opens it (snapshot, hub group), so a server not opened before
        // shows its channels and members too.
        m_openServer(entry.serverId, entry.kind == QLatin1String("channel") ? entry.id : QString());
    }
    close();
}

} // namespace nivola::client
