#include "NotificationCenter.h"

#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"
#include "client/core/api/NotificationApi.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

namespace {

QString nonBlank(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty() ? *text : QString();
}

} // namespace

NotificationCenter::NotificationCenter(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies),
      m_entries(new KeyedListModel(
          {"kind", "kindLabel", "headline", "preview", "context", "time", "unread", "initial", "avatarUrl"},
          this))
{
    connect(&m_deps.store, &NotificationCenterStore::notificationsChanged, this,
            &NotificationCenter::refresh);
    connect(&m_deps.store, &NotificationCenterStore::countsChanged, this, &NotificationCenter::countsChanged);
    connect(&m_deps.localizer, &Localizer::localeChanged, this, [this] {
        refresh();
        emit countsChanged();
    });
    // Names of servers and channels the item does not carry come from the server store.
    connect(&m_deps.servers, &ServerStore::serversChanged, this, &NotificationCenter::refresh);
    connect(&m_deps.servers, &ServerStore::channelsChanged, this, &NotificationCenter::refresh);
    refresh();
}

NotificationCenter* NotificationCenter::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<NotificationCenter>(engine);
}

int NotificationCenter::unreadCount() const
{
    return m_deps.store.unreadCount();
}

QString NotificationCenter::unreadChip() const
{
    return m_deps.localizer.translate(
        QStringLiteral("notifications.center.unreadCount"),
        {{QStringLiteral("count"), formatting::number(unreadCount(), m_deps.localizer.locale())}});
}

QString NotificationCenter::kindLabel(const NotificationItem& item) const
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("channelTag"), QStringLiteral("notifications.kind.tag")},
        {QStringLiteral("reply"), QStringLiteral("notifications.kind.reply")},
        {QStringLiteral("reaction"), QStringLiteral("notifications.kind.reaction")},
        {QStringLiteral("friendRequest"), QStringLiteral("notifications.kind.friend")},
        {QStringLiteral("friendAccepted"), QStringLiteral("notifications.kind.friend")},
        {QStringLiteral("conversation"), QStringLiteral("notifications.kind.conversation")},
        {QStringLiteral("conversationVoicePing"), QStringLiteral("notifications.kind.call")},
    };
    return m_deps.localizer.translate(keys.value(item.type, QStringLiteral("notifications.kind.default")));
}

QString NotificationCenter::headline(const NotificationItem& item) const
{
    const QString title = nonBlank(item.title);
    if (!title.isEmpty())
        return title;
    const QString actorName = nonBlank(item.actorDisplayName);
    const QString actor = actorName.isEmpty()
                              ? m_deps.localizer.translate(QStringLiteral("notifications.actor.someone"))
                              : actorName;
    static const QHash<QString, QString> byActor{
        {QStringLiteral("channelTag"), QStringLiteral("notifications.headline.tag")},
        {QStringLiteral("reply"), QStringLiteral("notifications.headline.reply")},
        {QStringLiteral("reaction"), QStringLiteral("notifications.headline.reaction")},
        {QStringLiteral("friendRequest"), QStringLiteral("notifications.headline.friendRequest")},
        {QStringLiteral("friendAccepted"), QStringLiteral("notifications.headline.friendAccepted")},
    };
    if (byActor.contains(item.type))
        return m_deps.localizer.translate(byActor.value(item.type), {{QStringLiteral("actor"), actor}});
    const QString conversation = nonBlank(item.conversationName);
    if (item.type == QLatin1String("conversation"))
        return !conversation.isEmpty()
                   ? conversation
                   : m_deps.localizer.translate(QStringLiteral("notifications.headline.conversationDefault"));
    if (item.type == QLatin1String("conversationVoicePing"))
        return !conversation.isEmpty()
                   ? conversation
                   : m_deps.localizer.translate(QStringLiteral("notifications.headline.callDefault"));
    return !actorName.isEmpty()
               ? actorName
               : m_deps.localizer.translate(QStringLiteral("notifications.headline.default"));
}

QString NotificationCenter::preview(const NotificationItem& item) const
{
    QString text = nonBlank(item.preview);
    if (text.isEmpty())
        text = nonBlank(item.body);
    if (!text.isEmpty())
        return text;
    return m_deps.localizer.translate(item.type == QLatin1String("channelTag")
                                          ? QStringLiteral("notifications.preview.tag")
                                          : QStringLiteral("notifications.preview.default"));
}

QString NotificationCenter::context(const NotificationItem& item) const
{
    QString place = nonBlank(item.conversationName);
    if (place.isEmpty())
        place = nonBlank(item.serverName);
    if (place.isEmpty() && item.serverId) {
        for (const ServerSummary& server : m_deps.servers.servers()) {
            if (server.id == *item.serverId)
                place = server.name;
        }
    }
    // A conversation without a name is no server: the person who wrote names it best.
    if (place.isEmpty() && item.conversationId)
        place = nonBlank(item.actorDisplayName);
    if (place.isEmpty() && item.conversationId)
        place = m_deps.localizer.translate(QStringLiteral("notifications.headline.conversationDefault"));
    if (place.isEmpty())
        place = QStringLiteral("Bilinmeyen sunucu");
    QString channel = nonBlank(item.channelName);
    if (channel.isEmpty() && item.channelId && item.serverId) {
        for (const ChannelInfo& known : m_deps.servers.channels(*item.serverId)) {
            if (known.id == *item.channelId)
                channel = known.name;
        }
    }
    return channel.isEmpty() ? place : place + QStringLiteral(" • #") + channel;
}

QString NotificationCenter::initial(const NotificationItem& item)
{
    for (const auto& name : {item.actorDisplayName, item.serverName, item.channelName}) {
        const QString text = nonBlank(name).trimmed();
        if (!text.isEmpty())
            return text.left(text.at(0).isHighSurrogate() ? 2 : 1).toUpper();
    }
    return QStringLiteral("N");
}

void NotificationCenter::refresh()
{
    const QDateTime now = m_deps.scheduler.now();
    const QString locale = m_deps.localizer.locale();
    QList<KeyedListModel::Row> rows;
    for (const NotificationItem& item : m_deps.store.notifications()) {
        rows.append({item.id,
                     {item.type, kindLabel(item), headline(item), preview(item), context(item),
                      formatting::relativeTime(item.createdAt, now, locale), !item.isRead, initial(item),
                      item.actorAvatarUrl.value_or(QString())}});
    }
    m_entries->setRows(rows);
}

void NotificationCenter::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    // Relative times are read again each time the dialog opens.
    if (open)
        refresh();
    emit isOpenChanged();
}

void NotificationCenter::markAllRead()
{
    if (m_deps.store.notifications().isEmpty() || m_deps.store.unreadCount() == 0)
        return;
    m_deps.store.markAllNotificationsAsRead();
    notificationApi::markAllAsRead(m_deps.api);
}

void NotificationCenter::openEntry(const QString& id)
{
    const auto item = m_deps.store.find(id);
    if (!item)
        return;
    close();
    if (!item->isRead) {
        m_deps.store.markNotificationAsRead(id);
        notificationApi::markAsRead(m_deps.api, {id});
    }
    if (item->conversationId) {
        if (m_navigator.conversation)
            m_navigator.conversation(*item->conversationId);
        return;
    }
    if (item->serverId && m_navigator.channel)
        m_navigator.channel(*item->serverId, item->channelId.value_or(QString()),
                            item->messageId.value_or(QString()));
}

} // namespace nivola::client
