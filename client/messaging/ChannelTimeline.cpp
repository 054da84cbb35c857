#include "ChannelTimeline.h"

#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/MessageApi.h"
#include "client/core/i18n/ErrorText.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/realtime/ChatHubConnection.h"

#include <QJsonArray>

namespace nivola::client {

ChannelTimeline::ChannelTimeline(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies), m_model(new MessageListModel(m_deps.messages, this)),
      m_typingLine(new TypingLine(m_deps.hubStatus, m_deps.localizer, this)),
      m_editEditor(new MentionEditor({&m_deps.servers, &m_deps.session, &m_deps.localizer}, this))
{
    ChannelMessageStore& store = m_deps.messages;
    connect(&store, &ChannelMessageStore::jumpChanged, this, &ChannelTimeline::onJumpChanged);
    connect(&store, &ChannelMessageStore::loadingChanged, this, [this](const QString& channelId) {
        if (channelId == m_channelId)
            emit stateChanged();
    });
    connect(&store, &ChannelMessageStore::pagingChanged, this, [this](const QString& channelId) {
        if (channelId == m_channelId)
            emit stateChanged();
    });
    // A highlighted message that (re)appears in the list is shown for a while, then unmarked.
    connect(&store, &ChannelMessageStore::messagesChanged, this, [this](const QString& channelId) {
        if (channelId == m_channelId && !highlightedMessageId().isEmpty())
            scheduleHighlightEnd();
    });
    connect(&m_deps.servers, &ServerStore::activeTextChannelIdChanged, this, [this] {
        if (m_attached)
            open(m_deps.servers.activeTextChannelId());
    });
    connect(&m_deps.servers, &ServerStore::membersChanged, this, &ChannelTimeline::updateUnreadContext);
    connect(&m_deps.servers, &ServerStore::serversChanged, this, &ChannelTimeline::updatePermissions);
    connect(&m_deps.servers, &ServerStore::channelsChanged, this, &ChannelTimeline::updatePermissions);
    connect(this, &ChannelTimeline::channelIdChanged, this, &ChannelTimeline::updatePermissions);
    connect(&m_deps.session, &SessionStore::changed, this, &ChannelTimeline::updateUnreadContext);
    // A channel whose page failed (the connection was down) loads again once the hub is back.
    connect(&m_deps.hubStatus, &HubStatusStore::changed, this, [this] {
        const bool connected = m_deps.hubStatus.status() == QLatin1String("connected");
        const bool wasConnected = std::exchange(m_hubConnected, connected);
        if (connected && !wasConnected && m_reloadWhenConnected && !m_channelId.isEmpty() && !loading())
            reload();
    });
    updateUnreadContext();
}

void ChannelTimeline::setAttached(bool attached)
{
    if (m_attached == attached)
        return;
    m_attached = attached;
    emit attachedChanged();
    open(attached ? m_deps.servers.activeTextChannelId() : QString());
}

ChannelTimeline::~ChannelTimeline()
{
    *m_alive = false;
}

ChannelTimeline* ChannelTimeline::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ChannelTimeline>(engine);
}

bool ChannelTimeline::loading() const
{
    return m_deps.messages.isLoading(m_channelId);
}

bool ChannelTimeline::hasMore() const
{
    return m_deps.messages.hasMore(m_channelId);
}

bool ChannelTimeline::jumpLoading() const
{
    return m_deps.messages.jumpLoading();
}

QString ChannelTimeline::highlightedMessageId() const
{
    return m_deps.messages.highlightedMessageId();
}

void ChannelTimeline::open(const QString& channelId)
{
    if (channelId == m_channelId)
        return;
    const QString previous = std::exchange(m_channelId, channelId);
    cancelEdit();
    if (!previous.isEmpty())
        m_deps.hub.leaveChannel(previous);
    m_model->setChannelId(channelId);
    m_typingLine->setKey(channelId);
    updateUnreadContext();
    emit channelIdChanged();
    emit stateChanged();
    if (channelId.isEmpty())
        return;
    m_deps.hub.joinChannel(channelId);
    reload();
}

QCoro::Task<> ChannelTimeline::reload()
{
    const QString channel = m_channelId;
    if (channel.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    ++m_listRuns;
    ChannelMessageStore& store = m_deps.messages;
    const std::optional<JumpTarget> pending = store.pendingJumpTarget();
    const bool jump = pending && pending->channelId == channel;
    m_seenJump = pending;
    m_lastRunWasJump = jump;
    store.setLoading(channel, true);
    store.setJumpLoading(jump);
    emit stateChanged();

    if (jump) {
        const QString messageId = pending->messageId;
        const ApiResult context = co_await messageApi::getMessageContext(m_deps.api, channel, messageId,
                                                                         kContextSize, kContextSize);
        if (!*alive)
            co_return;
        if (context.ok) {
            const MessageContextPage page = MessageContextPage::fromJson(context.value.toObject());
            const std::optional<QString> first =
                page.messages.isEmpty() ? std::nullopt : std::optional(page.messages.first().id);
            // The window stays until the channel is next loaded; hub messages join its end.
            store.setMessages(channel, page.messages, page.hasOlder, first);
            m_seenJump.reset();
            store.clearPendingJumpTarget();
            store.setHighlightedMessageId(page.messageId);
            store.setLoading(channel, false);
            co_return;
        }
        // A target that cannot be shown falls back to the newest messages, unmarked.
        m_seenJump.reset();
        store.clearPendingJumpTarget();
        store.setHighlightedMessageId({});
    }

    const std::optional<QString> newest;
    m_reloadWhenConnected = false;
    const ApiResult page = co_await messageApi::getMessages(m_deps.api, channel, newest, kPageSize);
    if (!*alive)
        co_return;
    // A failed page leaves whatever the list held, until the connection is back.
    if (channel == m_channelId)
        m_reloadWhenConnected = !page.ok;
    if (page.ok) {
        const MessagePage loaded = MessagePage::fromJson(page.value.toObject());
        store.setMessages(channel, loaded.messages, loaded.hasMore, loaded.oldestId);
    }
    store.setLoading(channel, false);
    // Nothing is highlighted after a failed jump, so nothing is left to wait for.
    if (!jump || store.highlightedMessageId().isEmpty())
        store.setJumpLoading(false);
}

QCoro::Task<> ChannelTimeline::loadOlder()
{
    const QString channel = m_channelId;
    ChannelMessageStore& store = m_deps.messages;
    const std::optional<QString> oldest = store.oldestId(channel);
    if (channel.isEmpty() || store.isLoading(channel) || !store.hasMore(channel) || !oldest)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 run = m_listRuns;
    store.setLoading(channel, true);
    const ApiResult page = co_await messageApi::getMessages(m_deps.api, channel, oldest, kPageSize);
    // A reload (a jump, another channel and back) replaced the list meanwhile, and owns its
    // loading state now.
    if (!*alive || run != m_listRuns)
        co_return;
    if (page.ok) {
        const MessagePage loaded = MessagePage::fromJson(page.value.toObject());
        store.prependMessages(channel, loaded.messages, loaded.hasMore, loaded.oldestId);
    }
    store.setLoading(channel, false);
}

void ChannelTimeline::jumpTo(const QString& channelId, const QString& messageId, const QString& source,
                             const QString& serverId)
{
    if (channelId.isEmpty() || messageId.isEmpty())
        return;
    JumpTarget target;
    if (!serverId.isEmpty())
        target.serverId = serverId;
    target.channelId = channelId;
    target.messageId = messageId;
    target.source = source;
    m_deps.messages.queueJumpTarget(target);
    // Another channel of the open server becomes the open one, and its run resolves the target.
    if (channelId != m_channelId) {
        for (const ChannelInfo& channel : m_deps.servers.channels(m_deps.servers.activeServerId())) {
            if (channel.id == channelId && channel.type == QLatin1String("text")) {
                m_deps.servers.setActiveTextChannel(channelId);
                m_deps.servers.setActiveChannel(channelId);
                return;
            }
        }
        // Nowhere to show it: the queuing side drops it.
        m_deps.messages.clearPendingJumpTarget();
        m_deps.messages.setJumpLoading(false);
    }
}

void ChannelTimeline::replyTo(const QString& messageId)
{
    if (const auto message = m_deps.messages.message(m_channelId, messageId))
        m_deps.messages.setReplyTarget(m_channelId, *message);
}

void ChannelTimeline::onJumpChanged()
{
    const std::optional<JumpTarget> pending = m_deps.messages.pendingJumpTarget();
    emit stateChanged();
    const QString highlighted = highlightedMessageId();
    if (highlighted != m_seenHighlight) {
        m_seenHighlight = highlighted;
        m_model->setHighlightedMessageId(highlighted);
        if (!highlighted.isEmpty())
            scheduleHighlightEnd();
    }
    if (pending == m_seenJump)
        return;
    m_seenJump = pending;
    if (pending && pending->channelId == m_channelId)
        reload();
}

void ChannelTimeline::scheduleHighlightEnd()
{
    if (m_model->indexOfMessage(highlightedMessageId()) < 0)
        return;
    m_deps.messages.setJumpLoading(false);
    const quint64 generation = ++m_highlightGeneration;
    m_deps.scheduler.runAfter(kHighlightMs, this, [this, generation] {
        if (generation == m_highlightGeneration)
            m_deps.messages.setHighlightedMessageId({});
    });
}

void ChannelTimeline::updateUnreadContext()
{
    timeline::UnreadContext context;
    context.currentUserId = m_deps.session.user() ? m_deps.session.user()->id : QString();
    for (const MemberInfo& member : m_deps.servers.members(m_deps.servers.activeServerId())) {
        if (member.userId == context.currentUserId) {
            context.joinedAtMs = timeline::parseTime(member.joinedAt);
            break;
        }
    }
    // The channel's first unread message joins with read states.
    m_model->setUnreadContext(context);
}

QCoro::Task<bool> ChannelTimeline::editMessage(QString messageId, QString content)
{
    const QString channel = m_channelId;
    const std::optional<ChannelMessage> current = m_deps.messages.message(channel, messageId);
    const QString trimmed = content.trimmed();
    if (current && current->content == trimmed) {
        emit editSaved(messageId);
        co_return true;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const ApiResult result = co_await messageApi::edit(m_deps.api, channel, messageId, trimmed);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        if (!result.error.sessionEnded)
            m_deps.toasts.error(m_deps.localizer.translate(QStringLiteral("chat.editFailed")));
        emit editFailed(messageId);
        co_return false;
    }
    const ChannelMessage updated = ChannelMessage::fromJson(result.value.toObject());
    if (!updated.id.isEmpty() && !updated.channelId.isEmpty())
        m_deps.messages.updateMessage(updated);
    emit editSaved(messageId);
    co_return true;
}

void ChannelTimeline::beginEdit(const QString& messageId)
{
    const std::optional<ChannelMessage> message = m_deps.messages.message(m_channelId, messageId);
    if (!message || message->isDeleted)
        return;
    m_editEditor->setContent(message->content);
    if (std::exchange(m_editingMessageId, messageId) != messageId)
        emit editingChanged();
}

void ChannelTimeline::cancelEdit()
{
    if (m_editingMessageId.isEmpty())
        return;
    m_editingMessageId.clear();
    m_editEditor->clear();
    emit editingChanged();
}

bool ChannelTimeline::editKeyPressed(int key, int modifiers)
{
    if (m_editingMessageId.isEmpty())
        return false;
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier);
    if (m_editEditor->suggestionsOpen()) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            m_editEditor->moveHighlight(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
        if (enter || key == Qt::Key_Tab)
            return m_editEditor->applyHighlighted();
    }
    if (key == Qt::Key_Escape) {
        m_editEditor->closeSuggestions();
        cancelEdit();
        return true;
    }
    if (enter) {
        commitEdit();
        return true;
    }
    return false;
}

QCoro::Task<bool> ChannelTimeline::commitEdit()
{
    const QString messageId = m_editingMessageId;
    if (messageId.isEmpty())
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    const QString content = m_editEditor->encodedValue();
    const bool saved = co_await editMessage(messageId, content);
    if (!*alive)
        co_return false;
    if (saved && m_editingMessageId == messageId)
        cancelEdit();
    co_return saved;
}

QCoro::Task<bool> ChannelTimeline::deleteMessage(QString messageId)
{
    const QString channel = m_channelId;
    const std::shared_ptr<bool> alive = m_alive;
    const ApiResult result = co_await messageApi::deleteMessage(m_deps.api, channel, messageId);
    if (!*alive || !result.ok)
        co_return false;
    // The hub's MessageDeleted that follows finds nothing left to remove.
    m_deps.messages.deleteMessage(channel, messageId);
    co_return true;
}

QVariantList ChannelTimeline::segments(const QString& content) const
{
    QHash<QString, QString> roleColors;
    for (const RoleInfo& role : m_deps.servers.roles(m_deps.servers.activeServerId())) {
        if (role.colorHex)
            roleColors.insert(role.id, *role.colorHex);
    }
    QVariantList list;
    for (const messagetext::Segment& segment : messagetext::segments(content, m_editEditor->labels())) {
        list.append(
            QVariantMap{{QStringLiteral("kind"), segment.kind},
                        {QStringLiteral("text"), segment.text},
                        {QStringLiteral("id"), segment.id},
                        {QStringLiteral("color"),
                         segment.kind == QLatin1String("role") ? roleColors.value(segment.id) : QString()}});
    }
    return list;
}

QString ChannelTimeline::replyPreview(const QString& content) const
{
    return messagetext::previewText(content, m_editEditor->labels(), 72);
}

void ChannelTimeline::loadRevisions(const QString& messageId)
{
    loadRevisionsTask(messageId);
}

QCoro::Task<> ChannelTimeline::loadRevisionsTask(QString messageId)
{
    const quint64 request = ++m_revisionsRequest;
    m_revisionsLoading = true;
    m_revisions.clear();
    m_revisionsError.clear();
    emit revisionsChanged();
    const std::shared_ptr<bool> alive = m_alive;
    const ApiResult result = co_await messageApi::getRevisions(m_deps.api, m_channelId, messageId);
    if (!*alive || request != m_revisionsRequest)
        co_return;
    m_revisionsLoading = false;
    if (result.ok) {
        for (const QJsonValue& value : result.value.toArray()) {
            const MessageRevision revision = MessageRevision::fromJson(value.toObject());
            m_revisions.append(QVariantMap{{QStringLiteral("id"), revision.id},
                                           {QStringLiteral("content"), revision.content},
                                           {QStringLiteral("capturedAt"), revision.capturedAt}});
        }
    } else if (!result.error.sessionEnded) {
        m_revisionsError = describeApiError(m_deps.localizer.locale(), result.error,
                                            QStringLiteral("chat.revisions.loadFailed"));
    }
    emit revisionsChanged();
}

void ChannelTimeline::updatePermissions()
{
    const auto grants = [](const QStringList& permissions) {
        return permissions.contains(QLatin1String("Administrator")) ||
               permissions.contains(QLatin1String("ManageMessages"));
    };
    bool may = false;
    if (!m_channelId.isEmpty()) {
        for (const ServerSummary& server : m_deps.servers.servers()) {
            for (const ChannelInfo& channel : m_deps.servers.channels(server.id)) {
                if (channel.id == m_channelId)
                    may = grants(channel.currentUserPermissions) || grants(server.currentUserPermissions);
            }
        }
    }
    if (std::exchange(m_canManageMessages, may) != may)
        emit permissionsChanged();
}

QVariantMap ChannelTimeline::layout(const QString& content) const
{
    const QList<messagetext::Segment> parts = messagetext::segments(content, m_editEditor->labels());
    const bool plain = std::all_of(parts.begin(), parts.end(), [](const messagetext::Segment& segment) {
        return segment.kind == QLatin1String("text");
    });
    if (plain) {
        QString text;
        for (const messagetext::Segment& segment : parts)
            text += segment.text;
        return {{QStringLiteral("plain"), true}, {QStringLiteral("text"), text}};
    }
    QHash<QString, QString> roleColors;
    for (const RoleInfo& role : m_deps.servers.roles(m_deps.servers.activeServerId())) {
        if (role.colorHex)
            roleColors.insert(role.id, *role.colorHex);
    }
    QVariantList pieces;
    bool lineEmpty = true;
    for (const messagetext::Segment& piece : messagetext::flowPieces(parts)) {
        // Mention pills read "@" and the label.
        const bool mention = piece.kind == QLatin1String("user") || piece.kind == QLatin1String("role");
        const bool lineBreak = piece.kind == QLatin1String("break");
        pieces.append(
            QVariantMap{{QStringLiteral("kind"), piece.kind},
                        {QStringLiteral("text"), mention ? QLatin1Char('@') + piece.text : piece.text},
                        {QStringLiteral("id"), piece.id},
                        {QStringLiteral("color"),
                         piece.kind == QLatin1String("role") ? roleColors.value(piece.id) : QString()},
                        // A break that ends an empty line stands for a blank line of its own.
                        {QStringLiteral("blank"), lineBreak && lineEmpty}});
        lineEmpty = lineBreak;
    }
    return {{QStringLiteral("plain"), false}, {QStringLiteral("pieces"), pieces}};
}

bool ChannelTimeline::showsText(const QString& content, const QVariant& linkPreview)
{
    const QString text = content.trimmed();
    return !text.isEmpty() && text != linkPreview.toMap().value(QStringLiteral("url")).toString();
}

QVariantMap ChannelTimeline::rowActions(bool isOwn, bool isDeleted) const
{
    return {{QStringLiteral("reply"), true},
            {QStringLiteral("edit"), isOwn && !isDeleted},
            {QStringLiteral("remove"), isOwn && !isDeleted}};
}

} // namespace nivola::client
