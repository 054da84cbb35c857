/*
 * Connects the shared message timeline to server text channels: requests go to the message API,
 * joining and leaving to the hub connection, and names, colours and permissions come from the
 * server store. It keeps no message state of its own. Store and hub signals are passed on as the
 * base class's signals, so the timeline need not know either of them.
 */
#include "ChannelTimelineSource.h"

#include "MentionEditor.h"
#include "client/core/api/MessageApi.h"
#include "client/core/stores/ServerStore.h"
#include "client/realtime/ChatHubConnection.h"

namespace nivola::client {

ChannelTimelineSource::ChannelTimelineSource(Dependencies dependencies, QObject* parent)
    : TimelineSource(parent), m_deps(dependencies)
{
    // canManageMessages reads permissions from both the servers and their channels, so a change of
    // either can alter its answer.
    connect(&m_deps.servers, &ServerStore::serversChanged, this, &TimelineSource::permissionsChanged);
    connect(&m_deps.servers, &ServerStore::channelsChanged, this, &TimelineSource::permissionsChanged);
    connect(&m_deps.hub, &ChatHubConnection::channelJoined, this, &TimelineSource::joined);
}

// Like the four requests below, this is a plain function that returns the API's task and not a
// coroutine. The ids are taken by value and moved on, so nothing refers to the caller's strings
// while the request runs.
QCoro::Task<ApiResult> ChannelTimelineSource::fetchPage(QString placeId, std::optional<QString> before,
                                                        int limit)
{
    return messageApi::getMessages(m_deps.api, std::move(placeId), std::move(before), limit);
}

QCoro::Task<ApiResult> ChannelTimelineSource::fetchContext(QString placeId, QString messageId, int before,
                                                           int after)
{
    return messageApi::getMessageContext(m_deps.api, std::move(placeId), std::move(messageId), before, after);
}

QCoro::Task<ApiResult> ChannelTimelineSource::edit(QString placeId, QString messageId, QString content)
{
    return messageApi::edit(m_deps.api, std::move(placeId), std::move(messageId), std::move(content));
}

QCoro::Task<ApiResult> ChannelTimelineSource::remove(QString placeId, QString messageId)
{
    return messageApi::deleteMessage(m_deps.api, std::move(placeId), std::move(messageId));
}

QCoro::Task<ApiResult> ChannelTimelineSource::fetchRevisions(QString placeId, QString messageId)
{
    return messageApi::getRevisions(m_deps.api, std::move(placeId), std::move(messageId));
}

void ChannelTimelineSource::join(const QString& placeId)
{
    m_deps.hub.joinChannel(placeId);
}

void ChannelTimelineSource::leave(const QString& placeId)
{
    m_deps.hub.leaveChannel(placeId);
}

bool ChannelTimelineSource::openPlace(const QString& placeId)
{
    // Only a text channel of the open server; the timeline follows it once it is the active one.
    for (const ChannelInfo& channel : m_deps.servers.channels(m_deps.servers.activeServerId())) {
        // An id that is unknown, belongs to another server or names a channel of another type
        // changes nothing and gives false.
        if (channel.id == placeId && channel.type == QLatin1String("text")) {
            // An attached ChannelTimeline opens the channel in answer to the store's change
            // signal, so nothing is opened here directly.
            m_deps.servers.setActiveTextChannel(placeId);
            m_deps.servers.setActiveChannel(placeId);
            return true;
        }
    }
    return false;
}

// The place need not be in the active server, so the channels of every server are searched. Either
// permission is enough, granted on the channel or on its server: a channel that lists neither
// still passes when the server lists Administrator. An id that is not found gives false.
bool ChannelTimelineSource::canManageMessages(const QString& placeId) const
{
    const auto grants = [](const QStringList& permissions) {
        return permissions.contains(QLatin1String("Administrator")) ||
               permissions.contains(QLatin1String("ManageMessages"));
    };
    bool may = false;
    for (const ServerSummary& server : m_deps.servers.servers()) {
        for (const ChannelInfo& channel : m_deps.servers.channels(server.id)) {
            if (channel.id == placeId)
                may = grants(channel.currentUserPermissions) || grants(server.currentUserPermissions);
        }
    }
    return may;
}

messagetext::MentionLabels ChannelTimelineSource::labels() const
{
    // Labels are those of the active server, as are the role colours below.
    return activeServerMentionLabels(&m_deps.servers, &m_deps.localizer);
}

QHash<QString, QString> ChannelTimelineSource::roleColors() const
{
    QHash<QString, QString> colors;
    for (const RoleInfo& role : m_deps.servers.roles(m_deps.servers.activeServerId())) {
        // Roles without a colour are left out, so a missing key means that the role has none, and
        // callers must expect it.
        if (role.colorHex)
            colors.insert(role.id, *role.colorHex);
    }
    return colors;
}

} // namespace nivola::client
