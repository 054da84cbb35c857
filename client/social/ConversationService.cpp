/*
 * Asks the API for conversations, keeps the answers in the conversation store and moves the
 * workspace's selection to match. Answers for one conversation pass through upsertNewer, which
 * notes their ids while a list request is open, so that loadList can merge an older list without
 * losing them. Store and workspace changes both lead to applyDefaultSelection, so the operations
 * that create a conversation store its summary before they select it. The coroutines copy the
 * shared m_alive flag before they wait and look at it before they touch a member again, since the
 * service can be destroyed in between.
 */
#include "ConversationService.h"

#include "client/core/EngineServices.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/ConversationApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/records/Json.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConversations, "nivola.conversations")

namespace nivola::client {

// Dependencies is a struct of references, so copying it copies no store; the stores and the API
// client have to outlive the service.
ConversationService::ConversationService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies)
{
    // The default selection depends on both the list's ids and what the workspace has selected, so
    // either signal runs it. With this connection alone, a change in the workspace would go
    // unanswered until the next change of the list.
    connect(&m_deps.conversations, &ConversationStore::summariesChanged, this,
            &ConversationService::applyDefaultSelection);
    connect(&m_deps.workspace, &WorkspaceStore::changed, this, &ConversationService::applyDefaultSelection);
}

// Waiting coroutines share ownership of the flag, so they can still read it once the object is
// gone. Clearing it is what tells them to stop.
ConversationService::~ConversationService()
{
    *m_alive = false;
}

// The QML engine calls this factory for the singleton, because the constructor needs Dependencies
// that QML cannot supply.
ConversationService* ConversationService::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ConversationService>(engine);
}

void ConversationService::upsertNewer(const ConversationSummary& summary)
{
    // Ids are noted only while a list is on its way. Say the list is asked for, a rename answers
    // with a new summary of A, and then the list arrives with A's old name: A is in the set, so
    // mergeListAnswer keeps the renamed summary.
    if (m_listRequests > 0)
        m_readDuringList.insert(summary.id);
    m_deps.conversations.upsertConversationSummary(summary);
}

QString ConversationService::directConversationWith(const QString& userId) const
{
    for (const ConversationSummary& summary : m_deps.conversations.summaries()) {
        // A conversation with more than two members is passed over even when it is not marked as a
        // group, so only a real pair can match.
        if (summary.isGroup() || summary.members.size() > 2)
            continue;
        for (const ConversationMember& member : summary.members) {
            // The current user is a member of their own conversations, so without the second test
            // their own id would match the first pair that lists them.
            if (member.userId == userId && userId != ownUserId())
                return summary.id;
        }
    }
    return {};
}

void ConversationService::openDirectWith(const QString& userId)
{
    if (userId.isEmpty() || userId == ownUserId())
        return;
    if (const QString known = directConversationWith(userId); !known.isEmpty()) {
        selectInFriends(known);
        return;
    }
    // The task is not awaited. It starts at once and runs on by itself, and a failure reaches the
    // user through the toast in acceptSummary.
    openDirectConversation(userId);
}

void ConversationService::openDirectMessage(const QVariantMap& contact)
{
    const QString userId = contact.value(QStringLiteral("userId")).toString();
    if (userId.isEmpty() || userId == ownUserId())
        return;
    // The contact's own id wins, and the loaded conversations are searched only when it is
    // missing. FriendsService::contactFor writes null for an unknown id, which reads as an empty
    // string here.
    QString known = contact.value(QStringLiteral("directConversationId")).toString();
    if (known.isEmpty())
        known = directConversationWith(userId);
    m_deps.workspace.setActiveWorkspace(QStringLiteral("friends"));
    if (!known.isEmpty()) {
        m_deps.workspace.setSelectedConversationId(known);
        return;
    }
    QJsonObject draft = QJsonObject::fromVariantMap(contact);
    // A known id has returned above, so the key can only hold an empty or null value by now. The
    // draft goes without it, because this key is what makes defaultSelection replace a draft with
    // its conversation.
    draft.remove(QStringLiteral("directConversationId"));
    m_deps.workspace.setSelectedDirectContact(draft);
}

// Empty while there is no session user. Callers compare member ids with it, so an empty result
// matches no real member.
QString ConversationService::ownUserId() const
{
    const auto& user = m_deps.session.user();
    return user ? user->id : QString();
}

QList<ConversationSummary> ConversationService::orderedSummaries() const
{
    // The store keeps its summaries in a hash, which has no order of its own, so they are sorted
    // at each call.
    return conversationlist::ordered(m_deps.conversations.summaries().values());
}

QString ConversationService::title(const QString& conversationId) const
{
    const std::optional<ConversationSummary> summary = m_deps.conversations.summary(conversationId);
    if (!summary)
        return {};
    // The fallbacks are translated at each call, so a title asked for again after a language
    // change is in the new language.
    return conversationlist::title(
        *summary, ownUserId(),
        {m_deps.localizer.translate(QStringLiteral("social.inbox.directFallback")),
         m_deps.localizer.translate(QStringLiteral("social.inbox.groupFallback"))});
}

void ConversationService::applyDefaultSelection()
{
    WorkspaceStore& workspace = m_deps.workspace;
    QStringList ids;
    for (const ConversationSummary& summary : orderedSummaries())
        ids.append(summary.id);
    // An empty outer optional means leave the selection alone, while a change without an id means
    // clear it. With the list [b, a] and a selected c that is gone, the change holds b. The result
    // is written only when it differs from the present id or a draft is still set; the draft
    // counts because it has to give way even when its conversation is selected already.
    const std::optional<conversationlist::SelectionChange> change = conversationlist::defaultSelection(
        ids, {workspace.selectedConversationId(), workspace.selectedFriendId(),
              workspace.selectedDirectContact()});
    // Setting the selection runs this again, which then finds nothing to change.
    if (change &&
        (change->conversationId != workspace.selectedConversationId() || workspace.selectedDirectContact()))
        workspace.setSelectedConversationId(change->conversationId);
    // The centre shows the selection only in the social workspace; leaving it keeps the last one
    // active.
    if (workspace.activeWorkspace() == QLatin1String("friends"))
        m_deps.conversations.setActiveConversation(workspace.selectedConversationId());
}

void ConversationService::selectInFriends(const QString& conversationId)
{
    m_deps.workspace.setActiveWorkspace(QStringLiteral("friends"));
    m_deps.workspace.setSelectedConversationId(conversationId);
}

QCoro::Task<> ConversationService::loadList()
{
    const auto alive = m_alive;
    // The flag goes back to false while a reload runs. The first load finds it false already and
    // sends no signal.
    if (std::exchange(m_listLoaded, false))
        emit listLoadedChanged();
    // Loads can overlap. Only the first open one (count 0 before the increment) empties the set; a
    // second one leaves it, because the ids noted so far still protect their summaries from the
    // first answer.
    if (m_listRequests++ == 0)
        m_readDuringList.clear();
    const ApiResult list = co_await conversationApi::getAll(m_deps.api);
    if (!*alive)
        co_return;
    // Lowered for a failed answer too, otherwise upsertNewer would go on collecting ids with no
    // list on its way.
    --m_listRequests;
    // There is no early return: a failure goes through the same merge with an empty list, and the
    // list still counts as loaded afterwards.
    if (!list.ok)
        qCWarning(lcConversations) << "the conversation list could not be loaded";
    // Summaries read again while the list was on its way are newer than the list's copies.
    m_deps.conversations.setConversationSummaries(conversationlist::mergeListAnswer(
        list.ok ? json::list<ConversationSummary>(list.value) : QList<ConversationSummary>(),
        m_deps.conversations.summaries(), m_readDuringList));
    // While another request is open the ids are still needed, since its answer may be older than
    // those summaries as well.
    if (m_listRequests == 0)
        m_readDuringList.clear();
    // Set only after the store is filled, so whoever listens to the signal finds the new summaries
    // in place.
    m_listLoaded = true;
    emit listLoadedChanged();
}

// The id is taken by value, as in the other coroutines here: the caller's string may be gone when
// the code after the wait runs, and a reference would dangle.
QCoro::Task<> ConversationService::refreshConversation(QString conversationId)
{
    const auto alive = m_alive;
    const auto response = co_await m_deps.api.fetchWithAuth(QByteArrayLiteral("GET"),
                                                            conversationApi::conversationPath(conversationId),
                                                            std::nullopt, ApiClient::FetchOptions{});
    if (!*alive)
        co_return;
    if (!response || response->status < 200 || response->status >= 300) {
        qCWarning(lcConversations) << "conversation" << conversationId << "could not be read again";
        co_return;
    }
    // A body that is not a JSON object yields an empty object here, so the id test below is also
    // what stands between a broken answer and the store.
    const QJsonDocument document = QJsonDocument::fromJson(response->body);
    const ConversationSummary summary = ConversationSummary::fromJson(document.object());
    // An answer for another conversation would put a stranger's summary under this id.
    if (summary.id == conversationId)
        upsertNewer(summary);
}

QCoro::Task<> ConversationService::openConversation(QString conversationId, bool fromSystemNotification)
{
    const auto alive = m_alive;
    if (!fromSystemNotification)
        selectInFriends(conversationId);
    const ApiResult result = co_await conversationApi::getConversation(m_deps.api, conversationId);
    if (!*alive)
        co_return;
    if (!result.ok) {
        if (fromSystemNotification && !result.error.sessionEnded)
            m_deps.toasts.error(m_deps.localizer.describeApiError(
                result.error, QStringLiteral("notifications.openConversationFailed")));
        co_return;
    }
    // Stored before the selection below, so that applyDefaultSelection finds the id in the list
    // and does not move on to the newest conversation.
    upsertNewer(ConversationSummary::fromJson(result.value.toObject()));
    if (fromSystemNotification)
        selectInFriends(conversationId);
}

QCoro::Task<std::optional<ConversationSummary>> ConversationService::openDirectConversation(QString userId)
{
    const auto alive = m_alive;
    const ApiResult result = co_await conversationApi::createDirectConversation(m_deps.api, userId);
    if (!*alive)
        co_return std::nullopt;
    const std::optional<ConversationSummary> summary =
        acceptSummary(result, QStringLiteral("social.directMessageOpenFailed"));
    if (!summary)
        co_return std::nullopt;
    selectInFriends(summary->id);
    co_return summary;
}

std::optional<ConversationSummary> ConversationService::acceptSummary(const ApiResult& result,
                                                                      const QString& failureKey)
{
    const ConversationSummary summary = ConversationSummary::fromJson(result.value.toObject());
    // An answer that succeeded but holds no usable summary takes the failure path as well, so
    // callers need only test the returned optional.
    if (!result.ok || !summary.isUsable()) {
        if (!result.error.sessionEnded)
            m_deps.toasts.error(m_deps.localizer.describeApiError(result.error, failureKey));
        return std::nullopt;
    }
    upsertNewer(summary);
    return summary;
}

QCoro::Task<std::optional<ConversationSummary>> ConversationService::createGroup(QStringList memberUserIds,
                                                                                 QString name)
{
    const auto alive = m_alive;
    const ApiResult result = co_await conversationApi::createGroupConversation(
        m_deps.api, std::move(memberUserIds), std::move(name));
    if (!*alive)
        co_return std::nullopt;
    const std::optional<ConversationSummary> summary =
        acceptSummary(result, QStringLiteral("social.groupCreateFailed"));
    if (!summary)
        co_return std::nullopt;
    selectInFriends(summary->id);
    m_deps.toasts.success(m_deps.localizer.translate(QStringLiteral("app.page.groupCreated")));
    co_return summary;
}

QCoro::Task<std::optional<ConversationSummary>>
ConversationService::addMembers(QString conversationId, QStringList userIds, QString name)
{
    const auto alive = m_alive;
    // Read before the request, because conversationId is moved into the call and the store may
    // have changed by the time the answer is there. An unknown conversation counts as not direct
    // and gets the plain text about added members.
    const std::optional<ConversationSummary> before = m_deps.conversations.summary(conversationId);
    const bool wasDirect = before && !before->isGroup();
    const ApiResult result = co_await conversationApi::addMembers(m_deps.api, std::move(conversationId),
                                                                  std::move(userIds), name.trimmed());
    if (!*alive)
        co_return std::nullopt;
    const std::optional<ConversationSummary> summary =
        acceptSummary(result, QStringLiteral("social.addMembersFailed"));
    if (!summary)
        co_return std::nullopt;
    // Adding people to a direct conversation makes a new group, which takes its place on screen.
    selectInFriends(summary->id);
    m_deps.toasts.success(m_deps.localizer.translate(
        wasDirect ? QStringLiteral("social.conversationCenter.directUpgradedToGroup")
                  : QStringLiteral("social.conversationCenter.membersAdded")));
    co_return summary;
}

QCoro::Task<std::optional<ConversationSummary>> ConversationService::renameGroup(QString conversationId,
                                                                                 QString name)
{
    const auto alive = m_alive;
    const ApiResult result =
        co_await conversationApi::updateConversation(m_deps.api, std::move(conversationId), name.trimmed());
    if (!*alive)
        co_return std::nullopt;
    const std::optional<ConversationSummary> summary =
        acceptSummary(result, QStringLiteral("social.groupRenameFailed"));
    if (!summary)
        co_return std::nullopt;
    // The selection stays as it is, unlike after createGroup and addMembers, so a rename does not
    // take the user to another conversation.
    m_deps.toasts.success(
        m_deps.localizer.translate(QStringLiteral("social.conversationCenter.groupRenamed")));
    co_return summary;
}

QCoro::Task<ApiResult> ConversationService::sendMessage(QString conversationId, QString content)
{
    const auto alive = m_alive;
    const QJsonObject body{{QStringLiteral("content"), content}};
    ApiResult result = co_await conversationApi::sendMessage(m_deps.api, std::move(conversationId), body);
    if (!*alive || !result.ok)
        co_return result;
    // The message is appended only with both ids: the channel id tells which list it belongs to,
    // and the message id is what the hub's later copy is recognised by.
    const ChannelMessage message = ChannelMessage::fromJson(result.value.toObject());
    if (!message.id.isEmpty() && !message.channelId.isEmpty())
        m_deps.conversations.messages().appendMessage(message);
    co_return result;
}

} // namespace nivola::client
