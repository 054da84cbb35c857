/*
 * Looks up the category or channel to delete, keeps a copy of its kind, id and name for the
 * dialog, and deletes by that copy. load() has to find the item before run() does anything, and it
 * needs the store and the server id in place, since the lookup is not repeated when they change
 * later.
 */
#include "ChannelDeleteViewModel.h"

#include "ChannelActions.h"

#include "client/core/EngineServices.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

ChannelDeleteViewModel::ChannelDeleteViewModel(QObject* parent) : DialogViewModel(parent) {}

void ChannelDeleteViewModel::resolveServices(QQmlEngine* engine)
{
    if (!m_actions)
        setServices(registeredService<ChannelActions>(engine), registeredService<ServerStore>(engine));
}

void ChannelDeleteViewModel::setServices(ChannelActions* actions, ServerStore* servers)
{
    m_actions = actions;
    m_servers = servers;
    emit changed();
}

QString ChannelDeleteViewModel::shownServerId() const
{
    if (!m_serverId.isEmpty() || !m_servers)
        return m_serverId;
    return m_servers->activeServerId();
}

void ChannelDeleteViewModel::load(const QString& kind, const QString& id)
{
    // Cleared first, so that an unknown id leaves nothing loaded and canConfirm() false, instead
    // of keeping the previous item.
    m_kind.clear();
    m_itemId.clear();
    m_name.clear();
    if (m_servers && kind == QLatin1String("category")) {
        for (const CategoryInfo& category : m_servers->categories(shownServerId())) {
            if (category.id == id) {
                m_kind = kind;
                m_itemId = id;
                m_name = category.name;
                break;
            }
        }
    } else if (m_servers) {
        for (const ChannelInfo& channel : m_servers->channels(shownServerId())) {
            if (channel.id == id) {
                // The kind comes from the store, not from the caller: any `kind` other than
                // "category" searches the channels, and the match decides between text and voice.
                m_kind = channel.type;
                m_itemId = id;
                m_name = channel.name;
                break;
            }
        }
    }
    emit changed();
}

QString ChannelDeleteViewModel::bodyKey() const
{
    return m_kind == QLatin1String("category") ? QStringLiteral("channelSidebar.modal.deleteBodyCategory")
                                               : QStringLiteral("channelSidebar.modal.deleteBodyChannel");
}

QCoro::Task<> ChannelDeleteViewModel::run()
{
    if (!m_actions || !canConfirm())
        co_return;
    QPointer<ChannelActions> actions = m_actions;
    // Taken before the first suspension, so a load() during the request cannot redirect it to
    // another item.
    const QString serverId = shownServerId();
    const QString itemId = m_itemId;
    const bool category = m_kind == QLatin1String("category");
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const BoolAction work = [=]() -> QCoro::Task<bool> {
        if (category)
            co_return co_await actions->deleteCategory(serverId, itemId);
        co_return co_await actions->deleteChannel(serverId, itemId);
    };
    co_await runAction(work);
}

} // namespace nivola::client
