/*
 * Builds the friends panel's rows and the sorted contacts from the stores, runs search and friend
 * actions, and turns hub events into store updates. Store signals end in scheduleRebuild, whose
 * timer limits how often rebuild writes the whole row list anew. Requests and removals go through
 * runAction, which holds m_running until the overview has been read again, so rows change through
 * the store and not through the action itself. The shared servers and the contacts are cached, and
 * the signal that changes their input has to reset them before the next rebuild.
 */
#include "FriendsService.h"

#include "ConversationService.h"
#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/FriendsApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/ConversationSummary.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/FriendsStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/realtime/signalr/HubConnection.h"

#include <QCollator>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace nivola::client {

namespace {

// A burst of presence changes is drawn at most this often; one change alone is drawn at once.
constexpr int kRebuildSpacingMs = 100;

// The order is a contract with rebuild, where a row gives its 14 values by position. A role that
// is added or moved needs the same change in heading, note, person, personValues and the server
// rows, or later values land under the wrong role.
const QByteArrayList kRoles{"kind",          "section",  "title",   "subtitle",  "userId",
                            "displayName",   "username", "initial", "avatarUrl", "status",
                            "presenceLabel", "detail",   "actions", "chip"};

// A missing key, a null and a value that is no string all read as an empty string, so one isEmpty
// test covers them.
QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1StringView(key)).toString();
}

// Turkish has its own letter order and casing, such as the dotted and dotless i, so its names need
// their own locale. Any language other than "tr" sorts by the English rules.
QCollator collatorFor(const QString& language)
{
    QCollator collator(
        QLocale(language == QLatin1String("tr") ? QStringLiteral("tr_TR") : QStringLiteral("en_US")));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The name and key are the pair that act takes when the button is used; the other values only
// affect how it is drawn.
QVariantMap action(const QString& name, const QString& key, const QString& label, bool busy, bool enabled)
{
    return {{QStringLiteral("action"), name},
            {QStringLiteral("key"), key},
            {QStringLiteral("label"), label},
            {QStringLiteral("busy"), busy},
            {QStringLiteral("enabled"), enabled}};
}

} // namespace

FriendsService::FriendsService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies), m_rows(new KeyedListModel(kRoles, this))
{
    // Single shot, so isActive in scheduleRebuild is true only while a rebuild is still due.
    m_rebuildTimer.setSingleShot(true);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &FriendsService::rebuild);
    // scheduleRebuild only starts a timer, so resetting the cache after it still comes before the
    // rebuild that reads it. m_contactsDirty is a separate mark: it makes that rebuild tell the
    // other views too.
    const auto overviewChanged = [this] {
        emit countsChanged();
        scheduleRebuild();
        m_contactsDirty = true;
        m_contactsCache.reset();
    };
    connect(&m_deps.friends, &FriendsStore::overviewChanged, this, overviewChanged);
    connect(&m_deps.friends, &FriendsStore::presenceChanged, this, [this] {
        scheduleRebuild();
        m_contactsDirty = true;
        m_contactsCache.reset();
    });
    // Contacts do not depend on the search, so their cache stays and only the rows are made again.
    connect(&m_deps.friends, &FriendsStore::searchChanged, this, [this] {
        emit searchChanged();
        scheduleRebuild();
    });
    // Server names, counts and member lists feed the shared servers, which in turn are part of
    // each contact, so both caches go.
    const auto sharedChanged = [this] {
        invalidateShared();
        scheduleRebuild();
        m_contactsDirty = true;
        m_contactsCache.reset();
    };
    connect(&m_deps.servers, &ServerStore::serversChanged, this, sharedChanged);
    connect(&m_deps.servers, &ServerStore::membersChanged, this, sharedChanged);
    connect(&m_deps.workspace, &WorkspaceStore::changed, this, &FriendsService::scheduleRebuild);
    // Direct conversations and the language change what contacts read and how they sort.
    const auto contactsChanged = [this] {
        m_contactsCache.reset();
        m_contactsDirty = true;
        scheduleRebuild();
    };
    connect(&m_deps.conversations, &ConversationStore::summariesChanged, this, contactsChanged);
    connect(&m_deps.localizer, &Localizer::localeChanged, this, contactsChanged);
    // The clock has to run before rebuild restarts it. rebuild is called directly and not through
    // the timer, so the rows exist as soon as the constructor returns.
    m_sinceRebuild.start();
    rebuild();
}

FriendsService::~FriendsService()
{
    *m_alive = false;
}

FriendsService* FriendsService::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<FriendsService>(engine);
}

QString FriendsService::ownUserId() const
{
    const auto& user = m_deps.session.user();
    return user ? user->id : QString();
}

QString FriendsService::searchQuery() const
{
    return m_deps.friends.searchQuery();
}

int FriendsService::friendCount() const
{
    return int(m_deps.friends.friends().size());
}

int FriendsService::incomingCount() const
{
    return int(m_deps.friends.incomingRequests().size());
}

int FriendsService::outgoingCount() const
{
    return int(m_deps.friends.outgoingRequests().size());
}

int FriendsService::blockedCount() const
{
    return int(m_deps.friends.blockedUsers().size());
}

bool FriendsService::isBlocked(const QString& userId) const
{
    return m_deps.friends.isBlocked(userId);
}

// Lower ranks come first in contacts. Offline and any unknown status share 3, so an unexpected
// word sorts last.
int FriendsService::presenceRank(const QString& status)
{
    if (status == QLatin1String("online"))
        return 0;
    if (status == QLatin1String("idle"))
        return 1;
    if (status == QLatin1String("dnd"))
        return 2;
    return 3;
}

// --- the overview -------------------------------------------------------------------------------

QCoro::Task<QJsonObject> FriendsService::refreshFriendsOverview()
{
    const auto alive = m_alive;
    m_deps.friends.setOverviewLoading(true);
    const ApiResult result = co_await friendsApi::getOverview(m_deps.api);
    if (!*alive)
        co_return {};
    // A failed answer becomes an empty object and is applied like a good one, unlike in
    // reloadOverview, which then leaves the store as it was.
    const QJsonObject overview = result.ok ? result.value.toObject() : QJsonObject();
    m_deps.friends.applyOverview(overview);
    co_return overview;
}

// Reads the overview after a hub event. It is applied only for a status from 200 to 299 with a
// JSON object as body, so a lost connection does not empty the lists on screen, and the loading
// mark is not set for this background read.
QCoro::Task<> FriendsService::reloadOverview()
{
    const auto alive = m_alive;
    const auto response = co_await m_deps.api.fetchWithAuth(
        QByteArrayLiteral("GET"), friendsApi::overviewPath(), std::nullopt, ApiClient::FetchOptions{});
    if (!*alive || !response || response->status < 200 || response->status >= 300)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(response->body);
    if (document.isObject())
        m_deps.friends.applyOverview(document.object());
}

// --- search -------------------------------------------------------------------------------------

void FriendsService::setSearchQuery(const QString& query)
{
    // Without this test, setting the same text again would start the delay anew and repeat the
    // search.
    if (query == m_deps.friends.searchQuery())
        return;
    m_deps.friends.setSearchQuery(query);
    scheduleSearch(kSearchDelayMs);
}

void FriendsService::scheduleSearch(int delayMs)
{
    // The new number outdates both a delayed search that has not started and an answer still on
    // its way. It is raised even for a text that is too short; otherwise an earlier answer could
    // fill the results just cleared.
    const quint64 generation = ++m_searchGeneration;
    const QString query = m_deps.friends.searchQuery().trimmed();
    if (query.size() < kMinSearchLength) {
        m_deps.friends.setSearchResults({});
        m_deps.friends.setSearchLoading(false);
        return;
    }
    // repeatSearchNow passes 0 and gets its search started within this call, without the
    // scheduler.
    if (delayMs <= 0) {
        runSearch(query);
        return;
    }
    const auto alive = m_alive;
    // Earlier timers are not cancelled, they just find themselves outdated. Two quick changes take
    // generations 1 and 2: the first timer wakes with 1, sees 2 and does nothing, and only the
    // second one searches.
    m_deps.scheduler.runAfter(delayMs, this, [this, alive, generation, query] {
        if (*alive && generation == m_searchGeneration)
            runSearch(query);
    });
}

void FriendsService::repeatSearchNow()
{
    scheduleSearch(0);
}

QCoro::Task<> FriendsService::runSearch(QString query)
{
    const auto alive = m_alive;
    // Read and not raised here, because scheduleSearch has already made this number the current
    // one.
    const quint64 generation = m_searchGeneration;
    m_deps.friends.setSearchLoading(true);
    const ApiResult result = co_await friendsApi::search(m_deps.api, query);
    // An answer for a text that has since changed is dropped.
    if (!*alive || generation != m_searchGeneration)
        co_return;
    QList<QJsonObject> results;
    // A failed search ends as an empty result without a toast. Entries without a userId are
    // dropped, since the id is part of the row's key and names the target of its actions.
    if (result.ok) {
        for (const QJsonValue& value : result.value.toArray()) {
            if (value.isObject() && !text(value.toObject(), "userId").isEmpty())
                results.append(value.toObject());
        }
    }
    // The results go in before the loading mark goes, otherwise a listener could see a finished
    // search with nothing found.
    m_deps.friends.setSearchResults(results);
    m_deps.friends.setSearchLoading(false);
}

// --- actions ------------------------------------------------------------------------------------

QCoro::Task<bool> FriendsService::runAction(PanelAction panelAction)
{
    const QString key = panelAction.key;
    // One panel action at a time: while a key is held, a further call returns false without a
    // request or a toast.
    if (!m_running.isEmpty())
        co_return false;
    const auto alive = m_alive;
    // The key has the form name:id, such as "accept:42". makeAction in rebuild puts together the
    // same text to find the button to show as busy, so both spellings have to agree.
    m_running = key;
    emit runningKeyChanged();
    scheduleRebuild();
    const ApiResult result = co_await panelAction.call();
    if (!*alive)
        co_return false;
    // On failure the key is released before the toast, so the action can be tried again, and the
    // overview is not read since nothing has changed.
    if (!result.ok) {
        m_running.clear();
        emit runningKeyChanged();
        scheduleRebuild();
        if (!result.error.sessionEnded)
            m_deps.toasts.error(m_deps.localizer.describeApiError(result.error, panelAction.failureKey));
        co_return false;
    }
    // The key stays held while the overview is read, so the button remains busy until the store
    // has the new state. Released earlier, the old button would be usable again for a moment.
    co_await refreshFriendsOverview();
    if (!*alive)
        co_return false;
    // Search results carry their own relationshipState, which rebuild uses to choose the buttons.
    // Reading the overview does not replace them, so the search is run again to renew it.
    if (panelAction.repeatSearch && m_deps.friends.searchQuery().trimmed().size() >= kMinSearchLength)
        repeatSearchNow();
    m_running.clear();
    emit runningKeyChanged();
    scheduleRebuild();
    const QString message = m_deps.localizer.translate(panelAction.successKey);
    if (panelAction.success)
        m_deps.toasts.success(message);
    else
        m_deps.toasts.info(message);
    co_return true;
}

QCoro::Task<bool> FriendsService::sendRequest(QString userId)
{
    // The call captures the API client and its own copy of the id, not this, so it depends on
    // nothing in the service. The other actions are put together in the same way.
    ApiClient& api = m_deps.api;
    PanelAction panelAction{QStringLiteral("send:") + userId,
                            [&api, userId] { return friendsApi::sendRequest(api, userId); },
                            QStringLiteral("social.friendRequestSendFailed"),
                            QStringLiteral("social.friends.requestSent"),
                            true,
                            true};
    co_return co_await runAction(std::move(panelAction));
}

QCoro::Task<bool> FriendsService::acceptRequest(QString friendshipId)
{
    // The requester is looked up before the request runs, because the overview read within
    // runAction replaces the incoming list and may no longer hold this entry.
    QString requesterId;
    for (const QJsonObject& request : m_deps.friends.incomingRequests()) {
        if (text(request, "friendshipId") == friendshipId)
            requesterId = text(request.value(QLatin1StringView("user")).toObject(), "userId");
    }
    ApiClient& api = m_deps.api;
    const auto alive = m_alive;
    PanelAction panelAction{QStringLiteral("accept:") + friendshipId,
                            [&api, friendshipId] { return friendsApi::acceptRequest(api, friendshipId); },
                            QStringLiteral("social.friendRequestAcceptFailed"),
                            QStringLiteral("social.friends.requestAccepted"),
                            true,
                            true};
    // False covers an action refused because another was running as well as a failed one; in
    // neither case is a conversation opened.
    const bool accepted = co_await runAction(std::move(panelAction));
    if (!*alive || !accepted)
        co_return accepted;
    // The new friend's direct conversation opens, or a draft with them.
    if (!requesterId.isEmpty() && m_deps.friends.isFriend(requesterId))
        openPerson(requesterId);
    co_return true;
}

QCoro::Task<bool> FriendsService::rejectRequest(QString friendshipId)
{
    ApiClient& api = m_deps.api;
    PanelAction panelAction{QStringLiteral("reject:") + friendshipId,
                            [&api, friendshipId] { return friendsApi::rejectRequest(api, friendshipId); },
                            QStringLiteral("social.friendRequestRejectFailed"),
                            QStringLiteral("social.friends.requestRejected"),
                            false,
                            true};
    co_return co_await runAction(std::move(panelAction));
}

QCoro::Task<bool> FriendsService::cancelRequest(QString friendshipId)
{
    ApiClient& api = m_deps.api;
    PanelAction panelAction{QStringLiteral("cancel:") + friendshipId,
                            [&api, friendshipId] { return friendsApi::cancelRequest(api, friendshipId); },
                            QStringLiteral("social.friendRequestCancelFailed"),
                            QStringLiteral("social.friends.requestCancelled"),
                            false,
                            true};
    co_return co_await runAction(std::move(panelAction));
}

QCoro::Task<bool> FriendsService::removeFriend(QString userId)
{
    ApiClient& api = m_deps.api;
    PanelAction panelAction{QStringLiteral("remove:") + userId,
                            [&api, userId] { return friendsApi::removeFriend(api, userId); },
                            QStringLiteral("social.friendRemoveFailed"),
                            QStringLiteral("social.friends.friendRemoved"),
                            false,
                            false};
    co_return co_await runAction(std::move(panelAction));
}

QCoro::Task<bool> FriendsService::setUserBlocked(QString userId, QString displayName, bool blocked)
{
    const auto alive = m_alive;
    const QString key = (blocked ? QStringLiteral("block:") : QStringLiteral("unblock:")) + userId;
    // Unlike runAction, blocking is not refused while another action runs. It then goes ahead
    // without taking the key, and its button shows no busy state.
    if (m_running.isEmpty()) {
        m_running = key;
        emit runningKeyChanged();
        scheduleRebuild();
    }
    ApiResult result;
    if (blocked)
        result = co_await friendsApi::blockUser(m_deps.api, userId);
    else
        result = co_await friendsApi::unblockUser(m_deps.api, userId);
    if (!*alive)
        co_return false;
    // Clears the key only when it is this call's own. If another action held it, clearing it would
    // let a further action start before that one ends. The reference to key holds because both
    // live in the coroutine's frame.
    const auto release = [this, &key] {
        if (m_running == key) {
            m_running.clear();
            emit runningKeyChanged();
            scheduleRebuild();
        }
    };
    if (!result.ok) {
        release();
        if (!result.error.sessionEnded)
            m_deps.toasts.error(m_deps.localizer.describeApiError(
                result.error, blocked ? QStringLiteral("social.userBlockFailed")
                                      : QStringLiteral("social.userUnblockFailed")));
        co_return false;
    }
    co_await refreshFriendsOverview();
    if (!*alive)
        co_return false;
    // Released only after the overview is in, as in runAction, so the button changes from block to
    // unblock without being usable in its old form.
    release();
    if (m_deps.friends.searchQuery().trimmed().size() >= kMinSearchLength)
        repeatSearchNow();
    m_deps.toasts.success(m_deps.localizer.translate(blocked ? QStringLiteral("app.page.blocked")
                                                             : QStringLiteral("app.page.unblocked"),
                                                     {{QStringLiteral("name"), displayName}}));
    co_return true;
}

// Finds a name for the toast after blocking, since act is given only an id. The stores' person
// lists come first, then the members of loaded conversations, and the id itself is the last
// resort.
QString FriendsService::displayNameOf(const QString& userId) const
{
    // Requests hold the person under "user" while the other lists hold the person directly; nested
    // says which of the two a list is.
    const auto find = [&userId](const QList<QJsonObject>& list, bool nested) -> QString {
        for (const QJsonObject& entry : list) {
            const QJsonObject person = nested ? entry.value(QLatin1StringView("user")).toObject() : entry;
            if (text(person, "userId") == userId)
                return text(person, "displayName");
        }
        return {};
    };
    for (const auto& [list, nested] :
         {std::pair{&m_deps.friends.friends(), false}, std::pair{&m_deps.friends.blockedUsers(), false},
          std::pair{&m_deps.friends.searchResults(), false},
          std::pair{&m_deps.friends.incomingRequests(), true},
          std::pair{&m_deps.friends.outgoingRequests(), true}}) {
        // An entry with an empty display name does not end the search, so a later list can still
        // supply one.
        if (QString name = find(*list, nested); !name.isEmpty())
            return name;
    }
    for (const ConversationSummary& summary : m_deps.conversations.summaries()) {
        for (const ConversationMember& member : summary.members) {
            if (member.userId == userId)
                return member.displayName;
        }
    }
    return userId;
}

// The entry point for the rows' buttons. The key is a friendship id for accept, reject and cancel,
// and a user id for the other actions. The tasks are not awaited, as they report their own outcome
// by toast; an unknown name does nothing.
void FriendsService::act(const QString& name, const QString& key)
{
    if (key.isEmpty())
        return;
    if (name == QLatin1String("send"))
        sendRequest(key);
    else if (name == QLatin1String("accept"))
        acceptRequest(key);
    else if (name == QLatin1String("reject"))
        rejectRequest(key);
    else if (name == QLatin1String("cancel"))
        cancelRequest(key);
    else if (name == QLatin1String("remove"))
        removeFriend(key);
    else if (name == QLatin1String("block") || name == QLatin1String("unblock"))
        setUserBlocked(key, displayNameOf(key), name == QLatin1String("block"));
    else if (name == QLatin1String("message"))
        openPerson(key);
}

// The friend entry is preferred and the search results are the second source. Someone found in
// neither is not opened, because a draft needs a name to show and not just an id.
void FriendsService::openPerson(const QString& userId)
{
    QJsonObject person = m_deps.friends.friendEntry(userId);
    if (person.isEmpty()) {
        for (const QJsonObject& result : m_deps.friends.searchResults()) {
            if (text(result, "userId") == userId)
                person = result;
        }
    }
    if (person.isEmpty())
        return;
    // contactFor fills in directConversationId or leaves it null, and that decides whether
    // openDirectMessage selects a conversation or sets a draft.
    m_deps.conversationService.openDirectMessage(contactFor(person).toVariantMap());
}

// --- contacts -----------------------------------------------------------------------------------

void FriendsService::invalidateShared()
{
    m_shared.reset();
}

// Turns the member lists round once, from servers with members to user ids with server ids.
// contactWith asks for each friend, so without the cache every friend would cost a walk through
// all members. The returned reference holds only until invalidateShared is called.
const QHash<QString, QStringList>& FriendsService::sharedServers() const
{
    if (!m_shared) {
        QHash<QString, QStringList> shared;
        for (const ServerSummary& server : m_deps.servers.servers()) {
            for (const MemberInfo& member : m_deps.servers.members(server.id)) {
                QStringList& ids = shared[member.userId];
                // A member listed twice for one server still counts that server once.
                if (!ids.contains(server.id))
                    ids.append(server.id);
            }
        }
        m_shared = std::move(shared);
    }
    return *m_shared;
}

// The names arrive sorted from contactWith. From three on, two are written out and the rest are
// counted: A, B, C and D give "A, B +2".
QString FriendsService::sharedServerLabel(const QStringList& names)
{
    if (names.isEmpty())
        return QStringLiteral("Ortak sunucu yok");
    if (names.size() == 1)
        return names.first();
    if (names.size() == 2)
        return names.at(0) + QStringLiteral(" ve ") + names.at(1);
    return names.at(0) + QStringLiteral(", ") + names.at(1) + QStringLiteral(" +") +
           QString::number(names.size() - 2);
}

// Makes a collator for one person. contacts calls contactWith directly, so that a single collator
// serves the whole list.
QJsonObject FriendsService::contactFor(const QJsonObject& person) const
{
    const QCollator collator = collatorFor(m_deps.localizer.locale());
    return contactWith(person, collator);
}

QJsonObject FriendsService::contactWith(const QJsonObject& person, const QCollator& collator) const
{
    const QString userId = text(person, "userId");
    const QJsonObject friendEntry = m_deps.friends.friendEntry(userId);
    const bool isFriend = !friendEntry.isEmpty();
    // For a friend the friends store wins over the object passed in. That may be a search result
    // or a conversation member, whose status can be older and which need not carry the fields of
    // the friendship.
    const QJsonObject& source = isFriend ? friendEntry : person;

    QList<ServerSummary> servers;
    const QStringList serverIds = sharedServers().value(userId);
    for (const ServerSummary& server : m_deps.servers.servers()) {
        if (serverIds.contains(server.id))
            servers.append(server);
    }
    // Equal names stay in the server store's order, so the label does not change between two
    // calls.
    if (servers.size() > 1)
        std::stable_sort(servers.begin(), servers.end(),
                         [&collator](const ServerSummary& a, const ServerSummary& b) {
                             return collator.compare(a.name, b.name) < 0;
                         });
    QJsonArray shared;
    QStringList names;
    for (const ServerSummary& server : servers) {
        names << server.name;
        shared.append(QJsonObject{{QStringLiteral("id"), server.id},
                                  {QStringLiteral("name"), server.name},
                                  {QStringLiteral("iconUrl"), server.iconUrl ? QJsonValue(*server.iconUrl)
                                                                             : QJsonValue(QJsonValue::Null)},
                                  {QStringLiteral("memberCount"), server.memberCount}});
    }
    // The person's own id comes first. The loaded conversations fill the gap when a direct
    // conversation exists that this entry does not mention.
    QString direct = text(source, "directConversationId");
    if (direct.isEmpty())
        direct = m_deps.conversationService.directConversationWith(userId);
    // An unknown conversation or friendship date is written as null, which text() reads as an
    // empty string. The status is normalised here, so the rank, the label and the other views
    // start from the same word.
    return {{QStringLiteral("userId"), userId},
            {QStringLiteral("username"), text(source, "username")},
            {QStringLiteral("displayName"), text(source, "displayName")},
            {QStringLiteral("avatarUrl"), source.value(QLatin1StringView("avatarUrl"))},
            {QStringLiteral("status"), FriendsStore::normalisedPresence(text(source, "status"))},
            {QStringLiteral("directConversationId"),
             direct.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(direct)},
            {QStringLiteral("friendsSince"),
             isFriend ? friendEntry.value(QLatin1StringView("friendsSince")) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("isFriend"), isFriend},
            {QStringLiteral("sharedServers"), shared},
            {QStringLiteral("sharedServerLabel"), sharedServerLabel(names)}};
}

QList<QJsonObject> FriendsService::contacts() const
{
    // Serves repeated calls until the overview, a presence, the servers or their members, the
    // conversations or the language change; the handlers for those signals reset it.
    if (m_contactsCache)
        return *m_contactsCache;
    const QCollator collator = collatorFor(m_deps.localizer.locale());
    // Each name's sort key once, rather than collating the names again at every comparison.
    struct Keyed
    {
        int rank;
        QCollatorSortKey key;
        QJsonObject contact;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(m_deps.friends.friends().size()));
    for (const QJsonObject& entry : m_deps.friends.friends()) {
        QJsonObject contact = contactWith(entry, collator);
        // The values in braces are evaluated from left to right, so the contact is read for its
        // rank and its sort key before the last one moves it away. Putting the move first would
        // leave the other two with an emptied object.
        keyed.push_back({presenceRank(text(contact, "status")),
                         collator.sortKey(text(contact, "displayName")), std::move(contact)});
    }
    // Presence decides first, then the name: an online Z comes before an idle A, and an idle a
    // before an idle B whatever their case. Equal rank and name keep the store's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.key.compare(b.key) < 0;
    });
    QList<QJsonObject> list;
    list.reserve(qsizetype(keyed.size()));
    for (Keyed& entry : keyed)
        list.append(std::move(entry.contact));
    m_contactsCache = list;
    return list;
}

// --- the panel's rows ---------------------------------------------------------------------------

void FriendsService::scheduleRebuild()
{
    // The waiting rebuild reads the stores when it runs, so it will pick up this change as well.
    // Starting the timer again would push it back with each change of a long burst.
    if (m_rebuildTimer.isActive())
        return;
    const qint64 since = m_sinceRebuild.elapsed();
    // With 30 ms since the last rebuild the timer waits 70; from 100 ms on it waits 0. Even 0 goes
    // through the event loop, so several store changes made in one go still end in a single
    // rebuild.
    m_rebuildTimer.start(since >= kRebuildSpacingMs ? 0 : int(kRebuildSpacingMs - since));
}

// Gives the seven values for the roles userId to presenceLabel, in the order of kRoles; person in
// rebuild puts them after the first four.
QVariantList FriendsService::personValues(const QJsonObject& person, const QLocale& locale,
                                          const QHash<QString, QString>& presenceLabels) const
{
    const QString name = text(person, "displayName");
    const QString status = FriendsStore::normalisedPresence(text(person, "status"));
    // The initial is raised by the locale's rules because a Turkish "i" becomes a dotted capital.
    // A person without a display name gets no initial.
    return {text(person, "userId"),      name,
            text(person, "username"),    name.isEmpty() ? QString() : locale.toUpper(name.left(1)),
            text(person, "avatarUrl"),   status,
            presenceLabels.value(status)};
}

void FriendsService::rebuild()
{
    // Restarted at the beginning, so the spacing is counted from the start of one rebuild to the
    // start of the next.
    m_sinceRebuild.restart();
    const Localizer& l = m_deps.localizer;
    const QLocale locale(l.locale() == QLatin1String("tr") ? QStringLiteral("tr_TR")
                                                           : QStringLiteral("en_US"));
    // Times are shown in the user's local time; a text that cannot be read as a time is shown as
    // it came.
    const auto when = [&locale](const QString& iso) {
        const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
        return at.isValid() ? locale.toString(at.toLocalTime(), QStringLiteral("d MMM HH:mm")) : iso;
    };
    const auto t = [&l](const char* key, const QVariantMap& parameters = {}) {
        return l.translate(QString::fromLatin1(key), parameters);
    };
    const auto count = [](qsizetype n) { return QVariantMap{{QStringLiteral("count"), qlonglong(n)}}; };
    const auto makeAction = [this](const QString& name, const QString& key, const QString& label,
                                   const QString& busyLabel) {
        // For the name "cancel" and the id 7 this gives "cancel:7", the key cancelRequest hands to
        // runAction. The matching button is disabled while it runs, and without a busy label it
        // keeps its normal text.
        const QString runKey = name + QLatin1Char(':') + key;
        const bool busy = m_running == runKey;
        return action(name, key, busy && !busyLabel.isEmpty() ? busyLabel : label, busy, !busy);
    };

    // Translated once per rebuild and not once per person. A status outside these four would get
    // an empty label.
    QHash<QString, QString> presenceLabels;
    for (const char* status : {"online", "idle", "dnd", "offline"})
        presenceLabels.insert(QString::fromLatin1(status),
                              l.translate(QStringLiteral("presence.") + QString::fromLatin1(status)));

    QList<KeyedListModel::Row> rows;
    const auto heading = [&rows](const QString& key, const QString& title, const QString& subtitle) {
        // The empty values hold the places of roles a heading does not use. The actions are an
        // empty list and not an empty value, so this role has the same type in all rows.
        rows.append({QStringLiteral("heading:") + key,
                     {QStringLiteral("heading"),
                      key,
                      title,
                      subtitle,
                      {},
                      {},
                      {},
                      {},
                      {},
                      {},
                      {},
                      {},
                      QVariantList(),
                      {}}});
    };
    const auto note = [&rows](const QString& key, const QString& title) {
        rows.append(
            {QStringLiteral("note:") + key,
             {QStringLiteral("note"), key, title, {}, {}, {}, {}, {}, {}, {}, {}, {}, QVariantList(), {}}});
    };
    const auto person = [&rows, &locale, &presenceLabels,
                         this](const QString& section, const QString& key, const QJsonObject& who,
                               const QString& detail, const QVariantList& actions, const QString& chip) {
        QVariantList values{QStringLiteral("person"), section, {}, {}};
        // Appending a list adds its seven elements one by one, which brings the row from four
        // values to eleven.
        values.append(personValues(who, locale, presenceLabels));
        // The QVariant around the actions keeps them one value. Streamed in bare, the list would
        // be spread over the row and push the chip out of its place.
        values << detail << QVariant(actions) << chip;
        // The section is part of the key because the same person can stand in the list several
        // times, for example as result:5, selected:5 and friend:5.
        rows.append({section + QLatin1Char(':') + key, values});
    };

    // Search.
    const QString query = m_deps.friends.searchQuery().trimmed();
    // The searching note appears only when there are no results yet. During a repeated search the
    // earlier ones stay on screen, so the list does not blink after every action.
    if (query.size() < kMinSearchLength) {
        note(QStringLiteral("search"), t("social.friends.searchTooShort"));
    } else if (m_deps.friends.searchLoading() && m_deps.friends.searchResults().isEmpty()) {
        note(QStringLiteral("search"), t("social.friends.searching"));
    } else if (m_deps.friends.searchResults().isEmpty()) {
        note(QStringLiteral("search"), t("social.friends.noResults"));
    } else {
        for (const QJsonObject& result : m_deps.friends.searchResults()) {
            const QString userId = text(result, "userId");
            const QString state = text(result, "relationshipState");
            const QString friendshipId = text(result, "friendshipId");
            QVariantList actions;
            QString chip;
            if (state == QLatin1String("friends")) {
                // This only chooses the button's wording. The conversation is looked up again when
                // the button is used.
                const bool known =
                    !text(m_deps.friends.friendEntry(userId), "directConversationId").isEmpty() ||
                    !m_deps.conversationService.directConversationWith(userId).isEmpty();
                actions << makeAction(QStringLiteral("message"), userId,
                                      known ? t("social.friends.open") : t("social.friends.startMessage"),
                                      {});
            } else if (state == QLatin1String("blocked")) {
                // A blocked person gets a chip and no button here; unblocking is offered in the
                // blocked section and for the selected person.
                chip = t("social.friends.blockedChip");
            } else if (state == QLatin1String("incoming") && !friendshipId.isEmpty()) {
                actions << makeAction(QStringLiteral("accept"), friendshipId, t("social.friends.accept"),
                                      t("social.friends.accepting"))
                        << makeAction(QStringLiteral("reject"), friendshipId, t("social.friends.reject"), {});
            } else if (state == QLatin1String("outgoing") && !friendshipId.isEmpty()) {
                actions << makeAction(QStringLiteral("cancel"), friendshipId, t("social.friends.withdraw"),
                                      t("social.friends.withdrawing"));
            } else {
                // Also reached by an incoming or outgoing state without a friendship id, because
                // accepting, rejecting and withdrawing cannot name their request without one.
                actions << makeAction(QStringLiteral("send"), userId, t("social.friends.sendRequest"),
                                      t("social.friends.sending"));
            }
            person(QStringLiteral("result"), userId, result, QLatin1Char('@') + text(result, "username"),
                   actions, chip);
        }
    }

    // Requests.
    const QList<QJsonObject>& incoming = m_deps.friends.incomingRequests();
    if (!incoming.isEmpty()) {
        heading(QStringLiteral("incoming"), t("social.friends.incomingKicker"),
                t("social.friends.incomingCount", count(incoming.size())));
        for (const QJsonObject& request : incoming) {
            // Request rows are keyed by the friendship and not by the person, as that is the id
            // their actions need.
            const QString id = text(request, "friendshipId");
            person(QStringLiteral("incoming"), id, request.value(QLatin1StringView("user")).toObject(),
                   when(text(request, "createdAt")),
                   {makeAction(QStringLiteral("accept"), id, t("social.friends.accept"),
                               t("social.friends.accepting")),
                    makeAction(QStringLiteral("reject"), id, t("social.friends.reject"), {})},
                   {});
        }
    }
    const QList<QJsonObject>& outgoing = m_deps.friends.outgoingRequests();
    if (!outgoing.isEmpty()) {
        heading(QStringLiteral("outgoing"), t("social.friends.outgoingKicker"),
                t("social.friends.outgoingCount", count(outgoing.size())));
        for (const QJsonObject& request : outgoing) {
            const QString id = text(request, "friendshipId");
            person(QStringLiteral("outgoing"), id, request.value(QLatin1StringView("user")).toObject(),
                   when(text(request, "createdAt")),
                   {makeAction(QStringLiteral("cancel"), id, t("social.friends.withdraw"),
                               t("social.friends.withdrawing"))},
                   t("social.friends.pendingChip"));
        }
    }

    // The selected person: the draft contact, else the other member of the selected direct
    // conversation.
    std::optional<QJsonObject> selected = m_deps.workspace.selectedDirectContact();
    // A draft contact wins. Without one the person comes from the selected conversation, and a
    // group yields nobody, since it has no single other member.
    if (!selected) {
        if (const auto id = m_deps.workspace.selectedConversationId()) {
            if (const auto summary = m_deps.conversations.summary(*id); summary && !summary->isGroup()) {
                const QString me = ownUserId();
                // Points into summary->members, so it may be used only inside this block, while
                // summary exists.
                const ConversationMember* other = nullptr;
                for (const ConversationMember& member : summary->members) {
                    if (member.userId != me) {
                        other = &member;
                        break;
                    }
                }
                // When the only member listed is the current user, that member is shown.
                if (!other && !summary->members.isEmpty())
                    other = &summary->members.first();
                if (other)
                    selected = other->toJson();
            }
        }
    }
    if (selected) {
        // For a friend this replaces the draft or member data with the friends store's entry, so
        // the presence shown is the store's and not the one saved with the selection.
        const QJsonObject contact = contactFor(*selected);
        const bool isFriend = contact.value(QLatin1StringView("isFriend")).toBool();
        const QString userId = text(contact, "userId");
        heading(QStringLiteral("selected"), t("social.friends.selectedKicker"),
                t("social.friends.selectedTitle"));
        QVariantList actions;
        if (isFriend)
            actions << makeAction(QStringLiteral("remove"), userId, t("social.friends.removeFriend"),
                                  t("social.friends.removing"));
        // The selected person can be the current user, through the fallback to the first member,
        // and then no block button is offered.
        if (userId != ownUserId()) {
            const bool blocked = m_deps.friends.isBlocked(userId);
            actions << makeAction(blocked ? QStringLiteral("unblock") : QStringLiteral("block"), userId,
                                  blocked ? t("social.friends.unblock") : t("social.friends.block"), {});
        }
        person(QStringLiteral("selected"), userId, contact, QLatin1Char('@') + text(contact, "username"),
               actions, {});
        const QJsonArray shared = contact.value(QLatin1StringView("sharedServers")).toArray();
        if (shared.isEmpty()) {
            note(QStringLiteral("selectedNone"),
                 isFriend ? t("social.friends.noSharedFriend") : t("social.friends.noSharedUser"));
        }
        for (const QJsonValue& value : shared) {
            const QJsonObject server = value.toObject();
            const QString name = text(server, "name");
            // A server is drawn with a person's roles: its name also serves as displayName, its
            // first letter as the initial and its icon as avatarUrl. A server without an icon has
            // null there, which reads as an empty string.
            rows.append(
                {QStringLiteral("server:") + text(server, "id"),
                 {QStringLiteral("server"),
                  QStringLiteral("selected"),
                  name,
                  t("social.friends.serverPeople",
                    {{QStringLiteral("count"), server.value(QLatin1StringView("memberCount")).toInteger()}}),
                  {},
                  name,
                  {},
                  name.isEmpty() ? QString() : locale.toUpper(name.left(1)),
                  text(server, "iconUrl"),
                  {},
                  {},
                  {},
                  QVariantList(),
                  {}}});
        }
    }

    // Friends, by presence and then by name.
    heading(QStringLiteral("friends"), t("social.friends.friendsKicker"),
            t("social.friends.friendsCount", count(m_deps.friends.friends().size())));
    // Comes from the cache when only the search or the selection has changed, so typing does not
    // sort the friends again. The heading above is shown even with no friends, while requests and
    // blocked users lose theirs when empty.
    const QList<QJsonObject> friendContacts = contacts();
    if (friendContacts.isEmpty())
        note(QStringLiteral("friendsNone"), t("social.friends.noFriends"));
    for (const QJsonObject& contact : friendContacts) {
        const QString userId = text(contact, "userId");
        // contactWith has already looked through the loaded conversations, so this needs no second
        // search as the results above do.
        const bool known = !text(contact, "directConversationId").isEmpty();
        person(QStringLiteral("friend"), userId, contact, text(contact, "sharedServerLabel"),
               {makeAction(QStringLiteral("message"), userId,
                           known ? t("social.friends.open") : t("social.friends.startMessage"), {})},
               {});
    }

    // Blocked users.
    const QList<QJsonObject>& blocked = m_deps.friends.blockedUsers();
    if (!blocked.isEmpty()) {
        heading(QStringLiteral("blocked"), t("social.friends.blockedKicker"),
                t("social.friends.blockedCount", count(blocked.size())));
        for (const QJsonObject& entry : blocked) {
            const QString userId = text(entry, "userId");
            person(
                QStringLiteral("blocked"), userId, entry,
                t("settings.profile.blockedAt", {{QStringLiteral("value"), when(text(entry, "blockedAt"))}}),
                {makeAction(QStringLiteral("unblock"), userId, t("social.friends.unblock"), {})}, {});
        }
    }
    m_rows->setRows(std::move(rows));
    // Other views hear of the contacts at the same pace as the panel.
    if (std::exchange(m_contactsDirty, false) && m_contactsChanged)
        m_contactsChanged();
}

// --- hub events ---------------------------------------------------------------------------------

void registerFriendsHubHandlers(signalr::HubConnection& connection, FriendsService& service,
                                FriendsStore& friends, ServerStore& servers,
                                std::function<void(const QString&)> refreshConversation)
{
    // Becomes null when the service is destroyed, which the handlers using it test first. The two
    // stores are captured by plain reference, so they have to exist for as long as the connection
    // can call these handlers.
    QPointer<FriendsService> target(&service);
    const auto payload = [](const QJsonArray& arguments) {
        // An event without arguments, or whose first one is no object, gives an empty object. Its
        // userId then reads as empty, and the updates for a single user are skipped.
        return arguments.isEmpty() ? QJsonObject() : arguments.first().toObject();
    };
    connection.on(QStringLiteral("FriendshipUpdated"),
                  [target, payload, refreshConversation](const QJsonArray& arguments) {
                      if (!target)
                          return;
                      // The event serves only as a signal here: the friendship is not taken from
                      // its payload but read again with the whole overview.
                      target->reloadOverview();
                      const QString direct = text(payload(arguments), "directConversationId");
                      if (!direct.isEmpty() && refreshConversation)
                          refreshConversation(direct);
                  });
    connection.on(QStringLiteral("FriendshipRemoved"),
                  [target, payload, &friends](const QJsonArray& arguments) {
                      if (!target)
                          return;
                      // The friend is taken out at once and the overview read afterwards. Without
                      // the first step the row would stay until the answer came, and would stay on
                      // if that read failed.
                      const QString userId = text(payload(arguments), "userId");
                      if (!userId.isEmpty())
                          friends.removeFriend(userId);
                      target->reloadOverview();
                  });
    connection.on(QStringLiteral("UserBlockUpdated"), [target](const QJsonArray&) {
        if (target)
            target->reloadOverview();
    });
    connection.on(
        QStringLiteral("FriendPresenceChanged"), [payload, &friends, &servers](const QJsonArray& arguments) {
            const QJsonObject change = payload(arguments);
            const QString userId = text(change, "userId");
            if (userId.isEmpty())
                return;
            // The same change goes to both stores, because a friend can also be a member of a
            // loaded server.
            friends.updateFriendStatus(userId, text(change, "status"));
            servers.updateMemberStatus(userId, FriendsStore::normalisedPresence(text(change, "status")));
        });
    // People in requests and search results share servers or conversations too.
    connection.on(QStringLiteral("PresenceChanged"), [payload, &friends](const QJsonArray& arguments) {
        const QJsonObject change = payload(arguments);
        const QString userId = text(change, "userId");
        if (!userId.isEmpty())
            friends.updateFriendStatus(userId, text(change, "status"));
    });
    connection.on(QStringLiteral("UserProfileUpdated"), [payload, &friends](const QJsonArray& arguments) {
        const QJsonObject update = payload(arguments);
        const QString userId = text(update, "userId");
        // Holds only the fields the event carries, so the store can tell an unchanged name from a
        // new one.
        QJsonObject profile;
        if (update.value(QLatin1StringView("displayName")).isString())
            profile.insert(QStringLiteral("displayName"), update.value(QLatin1StringView("displayName")));
        // Tested by presence and not by type, unlike the two names: a null has to get through too,
        // since it is how a removed picture can be told from an unchanged one.
        if (update.contains(QLatin1StringView("avatarUrl")))
            profile.insert(QStringLiteral("avatarUrl"), update.value(QLatin1StringView("avatarUrl")));
        if (update.value(QLatin1StringView("username")).isString())
            profile.insert(QStringLiteral("username"), update.value(QLatin1StringView("username")));
        if (!userId.isEmpty())
            friends.updateUserProfile(userId, profile);
    });
}

} // namespace nivola::client
