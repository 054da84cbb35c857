#include "ChannelTimeline.h"

#include "ChannelTimelineSource.h"
#include "client/core/EngineServices.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

MessageTimeline::Parts ChannelTimeline::parts(const Dependencies& deps)
{
    auto* source =
        new ChannelTimelineSource({deps.api, deps.messages, deps.servers, deps.hub, deps.localizer});
    auto* editor = new MentionEditor({&deps.servers, &deps.session, &deps.localizer});
    return {source, editor, *source, deps.hubStatus, deps.toasts, deps.localizer, deps.scheduler};
}

ChannelTimeline::ChannelTimeline(Dependencies dependencies, QObject* parent)
    : MessageTimeline(parts(dependencies), parent), m_deps(dependencies)
{
    connect(&m_deps.servers, &ServerStore::activeTextChannelIdChanged, this, [this] {
        if (m_attached)
            open(m_deps.servers.activeTextChannelId());
    });
    connect(&m_deps.servers, &ServerStore::membersChanged, this, &ChannelTimeline::updateUnreadContext);
    connect(&m_deps.session, &SessionStore::changed, this, &ChannelTimeline::updateUnreadContext);
    connect(this, &MessageTimeline::placeIdChanged, this, &ChannelTimeline::updateUnreadContext);
    connect(this, &MessageTimeline::placeIdChanged, this, &ChannelTimeline::channelIdChanged);
    updateUnreadContext();
}

ChannelTimeline* ChannelTimeline::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ChannelTimeline>(engine);
}

void ChannelTimeline::setAttached(bool attached)
{
    if (m_attached == attached)
        return;
    m_attached = attached;
    emit attachedChanged();
    open(attached ? m_deps.servers.activeTextChannelId() : QString());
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
    listModel()->setUnreadContext(context);
}

} // namespace nivola::client
