#include "TimelinePaging.h"

#include "MessageListModel.h"
#include "TimelineSource.h"
#include "client/core/Scheduler.h"

namespace nivola::client {

TimelinePaging::TimelinePaging(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies)
{
    ChannelMessageStore& store = m_deps.source.messages();
    connect(&store, &ChannelMessageStore::jumpChanged, this, &TimelinePaging::onJumpChanged);
    connect(&store, &ChannelMessageStore::loadingChanged, this, [this](const QString& placeId) {
        if (placeId == m_placeId)
            emit stateChanged();
    });
    connect(&store, &ChannelMessageStore::pagingChanged, this, [this](const QString& placeId) {
        if (placeId == m_placeId)
            emit stateChanged();
    });
    // A highlighted message that (re)appears in the list is shown for a while, then unmarked.
    connect(&store, &ChannelMessageStore::messagesChanged, this, [this](const QString& placeId) {
        if (placeId == m_placeId && !highlightedMessageId().isEmpty())
            scheduleHighlightEnd();
    });
    connect(&m_deps.source, &TimelineSource::joined, this, &TimelinePaging::onJoined);
}

TimelinePaging::~TimelinePaging()
{
    *m_alive = false;
}

void TimelinePaging::setPlaceId(const QString& placeId)
{
    if (placeId == m_placeId)
        return;
    m_placeId = placeId;
    // Joins of the place left behind say nothing about this one; its list is read anew.
    ++m_listRuns;
    m_joins = 0;
    m_holdsNewest = false;
    m_newestInFlight = false;
    m_catchUpInFlight = false;
    m_catchUpAgain = false;
    setCaughtUp(false);
}

void TimelinePaging::setCaughtUp(bool caughtUp)
{
    if (std::exchange(m_caughtUp, caughtUp) != caughtUp)
        emit stateChanged();
}

void TimelinePaging::onJoined(const QString& placeId)
{
    if (placeId.isEmpty() || placeId != m_placeId)
        return;
    ++m_joins;
    setCaughtUp(false);
    // A page that failed (the connection was down, most likely) is asked for again; a newest
    // page on its way is checked when it lands; a jump's window has no newest end.
    if (m_reloadWhenJoined && !loading())
        reload();
    else if (m_holdsNewest && !m_newestInFlight)
        catchUp();
}

QCoro::Task<> TimelinePaging::catchUp()
{
    if (m_catchUpInFlight) {
        m_catchUpAgain = true;
        co_return;
    }
    const QString place = m_placeId;
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 run = m_listRuns;
    const quint64 joins = m_joins;
    m_catchUpInFlight = true;
    m_catchUpAgain = false;
    const std::optional<QString> newest;
    const ApiResult page = co_await m_deps.source.fetchPage(place, newest, kPageSize);
    // A reload replaced the list meanwhile and is the newer reading.
    if (!*alive || run != m_listRuns)
        co_return;
    m_catchUpInFlight = false;
    if (page.ok) {
        const MessagePage loaded = MessagePage::fromJson(page.value.toObject());
        m_deps.source.messages().mergeNewest(place, loaded.messages, loaded.hasMore, loaded.oldestId);
    }
    // A failed reading waits for the next join, as the connection is likely down.
    if (m_catchUpAgain)
        catchUp();
    else
        setCaughtUp(page.ok && joins == m_joins);
}

bool TimelinePaging::loading() const
{
    return m_deps.source.messages().isLoading(m_placeId);
}

bool TimelinePaging::hasMore() const
{
    return m_deps.source.messages().hasMore(m_placeId);
}

bool TimelinePaging::jumpLoading() const
{
    return m_deps.source.messages().jumpLoading();
}

QString TimelinePaging::highlightedMessageId() const
{
    return m_deps.source.messages().highlightedMessageId();
}

QCoro::Task<> TimelinePaging::reload()
{
    const QString place = m_placeId;
    if (place.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    ++m_listRuns;
    ChannelMessageStore& store = m_deps.source.messages();
    const std::optional<JumpTarget> pending = store.pendingJumpTarget();
    const bool jump = pending && pending->channelId == place;
    m_seenJump = pending;
    m_lastRunWasJump = jump;
    m_holdsNewest = false;
    m_newestInFlight = false;
    m_catchUpInFlight = false;
    m_catchUpAgain = false;
    setCaughtUp(false);
    store.setLoading(place, true);
    store.setJumpLoading(jump);
    emit stateChanged();

    if (jump) {
        const QString messageId = pending->messageId;
        const ApiResult context =
            co_await m_deps.source.fetchContext(place, messageId, kContextSize, kContextSize);
        if (!*alive)
            co_return;
        if (context.ok) {
            const MessageContextPage page = MessageContextPage::fromJson(context.value.toObject());
            const std::optional<QString> first =
                page.messages.isEmpty() ? std::nullopt : std::optional(page.messages.first().id);
            // The window stays until the place is next loaded; hub messages join its end.
            store.setMessages(place, page.messages, page.hasOlder, first);
            m_seenJump.reset();
            store.clearPendingJumpTarget();
            store.setHighlightedMessageId(page.messageId);
            store.setLoading(place, false);
            co_return;
        }
        // A target that cannot be shown falls back to the newest messages, unmarked.
        m_seenJump.reset();
        store.clearPendingJumpTarget();
        store.setHighlightedMessageId({});
    }

    const std::optional<QString> newest;
    m_reloadWhenJoined = false;
    const quint64 run = m_listRuns;
    const quint64 joins = m_joins;
    m_newestInFlight = true;
    const ApiResult page = co_await m_deps.source.fetchPage(place, newest, kPageSize);
    if (!*alive)
        co_return;
    const bool current = run == m_listRuns;
    if (current)
        m_newestInFlight = false;
    // A failed page leaves whatever the list held, until the connection is back. When the group
    // was joined while this page was failing, that join has come and gone: ask again at once.
    const bool askAgain =
        !page.ok && current && place == m_placeId && joins != m_joins && !page.error.sessionEnded;
    if (place == m_placeId)
        m_reloadWhenJoined = !page.ok && !askAgain;
    if (!page.ok && current && place == m_placeId && !page.error.sessionEnded && !askAgain)
        emit pageFailed(place, false);
    if (page.ok) {
        const MessagePage loaded = MessagePage::fromJson(page.value.toObject());
        store.setMessages(place, loaded.messages, loaded.hasMore, loaded.oldestId);
    }
    store.setLoading(place, false);
    if (current && page.ok) {
        m_holdsNewest = true;
        // The group was joined while the page was on its way, so the page may have been read
        // before the join took hold.
        if (joins != m_joins)
            catchUp();
        else
            setCaughtUp(m_joins > 0);
    }
    // Nothing is highlighted after a failed jump, so nothing is left to wait for.
    if (!jump || store.highlightedMessageId().isEmpty())
        store.setJumpLoading(false);
    if (askAgain)
        reload();
}

QCoro::Task<> TimelinePaging::loadOlder()
{
    const QString place = m_placeId;
    ChannelMessageStore& store = m_deps.source.messages();
    const std::optional<QString> oldest = store.oldestId(place);
    if (place.isEmpty() || store.isLoading(place) || !store.hasMore(place) || !oldest)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 run = m_listRuns;
    store.setLoading(place, true);
    const ApiResult page = co_await m_deps.source.fetchPage(place, oldest, kPageSize);
    // A reload (a jump, another place and back) replaced the list meanwhile, and owns its
    // loading state now.
    if (!*alive || run != m_listRuns)
        co_return;
    if (page.ok) {
        const MessagePage loaded = MessagePage::fromJson(page.value.toObject());
        store.prependMessages(place, loaded.messages, loaded.hasMore, loaded.oldestId);
    } else if (!page.error.sessionEnded) {
        emit pageFailed(place, true);
    }
    store.setLoading(place, false);
}

void TimelinePaging::jumpTo(const QString& placeId, const QString& messageId, const QString& source,
                            const QString& serverId)
{
    if (placeId.isEmpty() || messageId.isEmpty())
        return;
    JumpTarget target;
    if (!serverId.isEmpty())
        target.serverId = serverId;
    target.channelId = placeId;
    target.messageId = messageId;
    target.source = source;
    ChannelMessageStore& store = m_deps.source.messages();
    store.queueJumpTarget(target);
    // Another place becomes the open one, and its run resolves the target; with nowhere to show
    // it, the queuing side drops it.
    if (placeId != m_placeId && !m_deps.source.openPlace(placeId)) {
        store.clearPendingJumpTarget();
        store.setJumpLoading(false);
    }
}

void TimelinePaging::onJumpChanged()
{
    const std::optional<JumpTarget> pending = m_deps.source.messages().pendingJumpTarget();
    emit stateChanged();
    const QString highlighted = highlightedMessageId();
    if (highlighted != m_seenHighlight) {
        m_seenHighlight = highlighted;
        m_deps.model.setHighlightedMessageId(highlighted);
        if (!highlighted.isEmpty())
            scheduleHighlightEnd();
    }
    if (pending == m_seenJump)
        return;
    m_seenJump = pending;
    if (pending && pending->channelId == m_placeId)
        reload();
}

void TimelinePaging::scheduleHighlightEnd()
{
    if (m_deps.model.indexOfMessage(highlightedMessageId()) < 0)
        return;
    m_deps.source.messages().setJumpLoading(false);
    const quint64 generation = ++m_highlightGeneration;
    m_deps.scheduler.runAfter(kHighlightMs, this, [this, generation] {
        if (generation == m_highlightGeneration)
            m_deps.source.messages().setHighlightedMessageId({});
    });
}

} // namespace nivola::client
