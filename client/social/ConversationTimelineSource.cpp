/*
 * Lets a timeline show direct and group conversations by passing its requests on to the
 * conversation API and the hub, and supplies the names for mentions. Each message request carries
 * its own place id and its answer goes back to the caller; nothing here writes it into the store
 * that messages() returns. The mention labels carry no place id and follow the store's active
 * conversation instead.
 */
#include "ConversationTimelineSource.h"

#include "client/core/api/ConversationApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/realtime/ChatHubConnection.h"

#include <QJsonObject>

namespace nivola::client {

ConversationTimelineSource::ConversationTimelineSource(Dependencies dependencies, QObject* parent)
    : TimelineSource(parent), m_deps(dependencies)
{
    // The hub's notice that a conversation was joined is passed straight on through the base
    // class's joined, so a timeline need not know which hub event stands behind it.
    connect(&m_deps.hub, &ChatHubConnection::conversationJoined, this, &TimelineSource::joined);
}

ChannelMessageStore& ConversationTimelineSource::messages() const
{
    return m_deps.conversations.messages();
}

QCoro::Task<ApiResult> ConversationTimelineSource::fetchPage(QString placeId, std::optional<QString> before,
                                                             int limit)
{
    // The API's task is handed back as it is. This method is no coroutine and touches no member
    // after the call, so it needs no check that the object still exists.
    return conversationApi::getMessages(m_deps.api, std::move(placeId), std::move(before), limit);
}

QCoro::Task<ApiResult> ConversationTimelineSource::fetchContext(QString placeId, QString messageId,
                                                                int before, int after)
{
    return conversationApi::getMessageContext(m_deps.api, std::move(placeId), std::move(messageId), before,
                                              after);
}

QCoro::Task<ApiResult> ConversationTimelineSource::edit(QString placeId, QString messageId, QString content)
{
    return conversationApi::editMessage(m_deps.api, std::move(placeId), std::move(messageId),
                                        std::move(content));
}

QCoro::Task<ApiResult> ConversationTimelineSource::remove(QString placeId, QString messageId)
{
    return conversationApi::deleteMessage(m_deps.api, std::move(placeId), std::move(messageId));
}

// A coroutine without a wait: co_return puts the failure into a finished task, so callers can
// await it like the other requests.
QCoro::Task<ApiResult> ConversationTimelineSource::fetchRevisions(QString, QString)
{
    // Answered as the service would answer a route it does not have.
    co_return ApiResult::failure(ApiError::answered(404, QJsonObject{}));
}

void ConversationTimelineSource::join(const QString& placeId)
{
    m_deps.hub.joinConversation(placeId);
}

void ConversationTimelineSource::leave(const QString& placeId)
{
    m_deps.hub.leaveConversation(placeId);
}

bool ConversationTimelineSource::openPlace(const QString& placeId)
{
    // Only a conversation of the list; the timeline follows the selection.
    if (!m_deps.conversations.summary(placeId))
        return false;
    // An unknown id has returned false above without leaving the present workspace.
    m_deps.workspace.setActiveWorkspace(QStringLiteral("friends"));
    m_deps.workspace.setSelectedConversationId(placeId);
    return true;
}

bool ConversationTimelineSource::canManageMessages(const QString&) const
{
    // In conversations nobody manages others' messages.
    return false;
}

messagetext::MentionLabels ConversationTimelineSource::labels() const
{
    messagetext::MentionLabels labels;
    const std::optional<QString> active = m_deps.conversations.activeConversationId();
    // Without an active conversation, or with one the store does not know, no user names are
    // filled in and the labels consist of the fallbacks alone.
    if (const auto summary = active ? m_deps.conversations.summary(*active) : std::nullopt) {
        for (const ConversationMember& member : summary->members)
            labels.users.insert(member.userId,
                                member.displayName.isEmpty() ? member.username : member.displayName);
    }
    // Set in either case, because a message can mention someone who is not among the members.
    labels.userFallback = m_deps.localizer.translate(QStringLiteral("mentions.labelFallback"));
    labels.roleFallback = m_deps.localizer.translate(QStringLiteral("mentions.roleFallback"));
    return labels;
}

} // namespace nivola::client
