#include "ChannelActions.h"

#include "ChannelOptions.h"
#include "Permissions.h"
#include "ServerService.h"

#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"
#include "client/core/api/CommunityApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"

#include <QLoggingCategory>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcChannels, "channels")

namespace {

// An index past every list: the end of the top level or of a category.
constexpr qsizetype kEnd = kLargestSafePosition;

const QString kCategoryKind = QStringLiteral("category");

LayoutTarget targetFromMap(const QVariantMap& map)
{
    LayoutTarget target;
    const QVariant categoryId = map.value(QStringLiteral("categoryId"));
    if (categoryId.isValid() && !categoryId.isNull() && !categoryId.toString().isEmpty())
        target.categoryId = categoryId.toString();
    target.index = map.value(QStringLiteral("index")).toLongLong();
    return target;
}

// The store's lists with `item` added last (a copy already listed under its id, say from a
// reload that raced the creation, is replaced).
template <typename Record>
QList<Record> withRecord(QList<Record> records, const Record& record)
{
    records.removeIf([&record](const Record& existing) { return existing.id == record.id; });
    records.append(record);
    return records;
}

} // namespace

ChannelActions::ChannelActions(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies)
{
    for (const auto signal : {&ServerStore::serversChanged, &ServerStore::activeServerIdChanged})
        connect(&m_deps.servers, signal, this, &ChannelActions::permissionsChanged);
    connect(&m_deps.session, &SessionStore::changed, this, &ChannelActions::permissionsChanged);
}

ChannelActions::~ChannelActions()
{
    *m_alive = false;
}

ChannelActions* ChannelActions::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ChannelActions>(engine);
}

QString ChannelActions::userId() const
{
    return m_deps.session.user() ? m_deps.session.user()->id : QString();
}

QString ChannelActions::locale() const
{
    return m_deps.localizer.locale();
}

bool ChannelActions::hasServer(const QString& serverId, QLatin1StringView permission) const
{
    const auto server = m_deps.servers.server(serverId);
    return server && hasServerPermission(&*server, permission, userId());
}

bool ChannelActions::canCreate(const QString& serverId) const
{
    return hasServer(serverId, permission::CreateChannels);
}

bool ChannelActions::canEdit(const QString& serverId) const
{
    return hasServer(serverId, permission::EditChannels);
}

bool ChannelActions::canDelete(const QString& serverId) const
{
    return hasServer(serverId, permission::DeleteChannels);
}

bool ChannelActions::canManageOrder(const QString& serverId) const
{
    return hasServer(serverId, permission::ManageChannelOrder);
}

QVariantMap ChannelActions::permissions() const
{
    const QString serverId = m_deps.servers.activeServerId();
    return {{QStringLiteral("canCreate"), canCreate(serverId)},
            {QStringLiteral("canEdit"), canEdit(serverId)},
            {QStringLiteral("canDelete"), canDelete(serverId)},
            {QStringLiteral("canManageOrder"), canManageOrder(serverId)}};
}

bool ChannelActions::canDrag() const
{
    return !m_reorderRunning && canManageOrder(m_deps.servers.activeServerId());
}

QVariantMap ChannelActions::channelMenu(const QString& channelId) const
{
    const QString serverId = m_deps.servers.activeServerId();
    const auto server = m_deps.servers.server(serverId);
    const QList<ChannelInfo> channels = m_deps.servers.channels(serverId);
    const auto channel = std::find_if(channels.cbegin(), channels.cend(),
                                      [&channelId](const ChannelInfo& info) { return info.id == channelId; });
    if (!server || channel == channels.cend())
        return {{QStringLiteral("opens"), false}};
    const bool edit = hasChannelPermission(&*server, &*channel, permission::EditChannels, userId());
    const bool remove = hasChannelPermission(&*server, &*channel, permission::DeleteChannels, userId());
    return {{QStringLiteral("opens"), edit || remove},
            {QStringLiteral("canEdit"), edit},
            {QStringLiteral("canDelete"), remove}};
}

QVariantMap ChannelActions::categoryMenu(const QString& categoryId) const
{
    const QString serverId = m_deps.servers.activeServerId();
    const QList<CategoryInfo> categories = m_deps.servers.categories(serverId);
    const bool known = std::any_of(categories.cbegin(), categories.cend(),
                                   [&categoryId](const CategoryInfo& info) { return info.id == categoryId; });
    const bool create = known && canCreate(serverId);
    const bool edit = known && canEdit(serverId);
    const bool remove = known && canDelete(serverId);
    return {{QStringLiteral("opens"), create || edit || remove},
            {QStringLiteral("canCreate"), create},
            {QStringLiteral("canEdit"), edit},
            {QStringLiteral("canDelete"), remove}};
}

QVariantList ChannelActions::notificationLevelEntries() const
{
    QVariantList entries;
    for (const NotificationLevelChoice& choice : notificationLevels())
        entries.append(QVariantMap{{QStringLiteral("level"), choice.level},
                                   {QStringLiteral("labelKey"), choice.labelKey}});
    return entries;
}

QVariantList ChannelActions::muteEntries() const
{
    QVariantList entries;
    for (const MuteChoice& choice : muteChoices())
        entries.append(
            QVariantMap{{QStringLiteral("key"), choice.key}, {QStringLiteral("labelKey"), choice.labelKey}});
    return entries;
}

QPointF ChannelActions::menuPosition(QPointF pointer, qreal windowWidth, qreal windowHeight,
                                     qreal rightMargin, qreal bottomMargin)
{
    // Moved only left and up, never past the window's top-left corner.
    const qreal x = std::max<qreal>(0, std::min(pointer.x(), windowWidth - rightMargin));
    const qreal y = std::max<qreal>(0, std::min(pointer.y(), windowHeight - bottomMargin));
    return {x, y};
}

void ChannelActions::setReorderRunning(bool running)
{
    // Layout requests may overlap (a creation placing its item while a drop is saved); the mark
    // stays until the last one has ended.
    m_reorders += running ? 1 : -1;
    if (m_reorderRunning == (m_reorders > 0))
        return;
    m_reorderRunning = m_reorders > 0;
    emit reorderRunningChanged();
}

void ChannelActions::toastError(const QString& key)
{
    m_deps.toasts.error(m_deps.localizer.translate(key));
}

QCoro::Task<> ChannelActions::reload(QString serverId)
{
    // Selection repair included: a reload may remove the selected channel.
    co_await m_deps.serverService.refreshServerSnapshot(serverId);
}

QCoro::Task<bool> ChannelActions::applyLayout(QString serverId, ChannelLayout layout)
{
    const auto alive = m_alive;
    // The new order shows at once; the service's answer only confirms or undoes it.
    m_deps.serverService.noteLocalChange(serverId, ServerService::LocalPart::Layout);
    m_deps.servers.setCategories(serverId, layout.categories);
    m_deps.servers.setChannels(serverId, layout.channels);
    setReorderRunning(true);
    const QJsonObject payload = reorderChannelLayoutPayload(layout);
    const ApiResult result = co_await serverApi::reorderChannelLayout(m_deps.api, serverId, payload);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        qCWarning(lcChannels) << "the layout of server" << serverId << "was refused" << result.error.status;
        toastError(QStringLiteral("channelSidebar.reorderFailed"));
        co_await m_deps.serverService.loadServerSnapshot(serverId);
        if (!*alive)
            co_return false;
    } else {
        reassertLayout(serverId, layout);
    }
    setReorderRunning(false);
    co_return result.ok;
}

void ChannelActions::reassertLayout(const QString& serverId, const ChannelLayout& layout)
{
    // A reload that started before the request was stored may have landed meanwhile and put the
    // old order back; the service now has ours. Items the layout does not know keep their places.
    QHash<QString, const CategoryInfo*> categories;
    for (const CategoryInfo& category : layout.categories)
        categories.insert(category.id, &category);
    QHash<QString, const ChannelInfo*> channels;
    for (const ChannelInfo& channel : layout.channels)
        channels.insert(channel.id, &channel);
    QList<CategoryInfo> storedCategories = m_deps.servers.categories(serverId);
    for (CategoryInfo& category : storedCategories) {
        if (const CategoryInfo* placed = categories.value(category.id))
            category.position = placed->position;
    }
    QList<ChannelInfo> storedChannels = m_deps.servers.channels(serverId);
    for (ChannelInfo& channel : storedChannels) {
        if (const ChannelInfo* placed = channels.value(channel.id)) {
            channel.position = placed->position;
            channel.categoryId = placed->categoryId;
        }
    }
    // The store signals only what actually changed.
    m_deps.servers.setCategories(serverId, storedCategories);
    m_deps.servers.setChannels(serverId, storedChannels);
}

QCoro::Task<ChannelActions::MoveResult> ChannelActions::moveItem(QString serverId, LayoutItem item,
                                                                 LayoutTarget target)
{
    if (m_reorderRunning || !canManageOrder(serverId))
        co_return MoveResult::Unchanged;
    const ChannelLayout current{m_deps.servers.categories(serverId), m_deps.servers.channels(serverId)};
    const auto moved = moveLayoutItem(current.categories, current.channels, item, target, locale());
    if (!moved || !layoutDiffers(current, *moved, locale()))
        co_return MoveResult::Unchanged;
    const bool saved = co_await applyLayout(serverId, *moved);
    co_return saved ? MoveResult::Saved : MoveResult::Refused;
}

void ChannelActions::moveItem(const QString& kind, const QString& id, const QVariantMap& target)
{
    if (target.isEmpty())
        return;
    const LayoutItem item{kind == kCategoryKind ? LayoutItemKind::Category : LayoutItemKind::Channel, id};
    moveItem(m_deps.servers.activeServerId(), item, targetFromMap(target));
}

QCoro::Task<> ChannelActions::place(QString serverId, LayoutItem item, LayoutTarget target)
{
    const auto moved = moveLayoutItem(m_deps.servers.categories(serverId), m_deps.servers.channels(serverId),
                                      item, target, locale());
    if (moved)
        co_await applyLayout(serverId, *moved);
    else
        co_await reload(serverId);
}

QCoro::Task<bool> ChannelActions::createCategory(QString serverId, QString name,
                                                 std::optional<LayoutTarget> target)
{
    const auto alive = m_alive;
    const ApiResult created = co_await serverApi::createCategory(m_deps.api, serverId, name.trimmed());
    if (!*alive)
        co_return false;
    if (!created.ok) {
        toastError(QStringLiteral("channelSidebar.createCategoryFailed"));
        co_return false;
    }
    CategoryInfo category = CategoryInfo::fromJson(created.value.toObject());
    if (category.serverId.isEmpty())
        category.serverId = serverId;
    // Sorts last until the move puts it in place.
    category.position = kLargestSafePosition;
    m_deps.serverService.noteLocalChange(serverId, ServerService::LocalPart::Layout);
    m_deps.servers.setCategories(serverId, withRecord(m_deps.servers.categories(serverId), category));
    const LayoutItem item{LayoutItemKind::Category, category.id};
    co_await place(serverId, item, target.value_or(LayoutTarget{std::nullopt, kEnd}));
    co_return *alive;
}

QCoro::Task<bool> ChannelActions::createChannel(QString serverId, QString name, QString type, QString topic,
                                                std::optional<LayoutTarget> target)
{
    const auto alive = m_alive;
    const LayoutTarget where = target.value_or(LayoutTarget{std::nullopt, kEnd});
    const QString trimmedTopic = topic.trimmed();
    const QJsonObject body{
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("topic"),
         trimmedTopic.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmedTopic)},
        {QStringLiteral("type"), type},
        {QStringLiteral("categoryId"),
         where.categoryId ? QJsonValue(*where.categoryId) : QJsonValue(QJsonValue::Null)},
    };
    const ApiResult created = co_await serverApi::createChannel(m_deps.api, serverId, body);
    if (!*alive)
        co_return false;
    if (!created.ok) {
        toastError(QStringLiteral("channelSidebar.createChannelFailed"));
        co_return false;
    }
    ChannelInfo channel = ChannelInfo::fromJson(created.value.toObject());
    if (channel.serverId.isEmpty())
        channel.serverId = serverId;
    channel.position = kLargestSafePosition;
    m_deps.serverService.noteLocalChange(serverId, ServerService::LocalPart::Layout);
    m_deps.servers.setChannels(serverId, withRecord(m_deps.servers.channels(serverId), channel));
    const LayoutItem item{LayoutItemKind::Channel, channel.id};
    co_await place(serverId, item, where);
    co_return *alive;
}

QCoro::Task<bool> ChannelActions::updateCategory(QString serverId, QString categoryId, QString name)
{
    const auto alive = m_alive;
    const ApiResult result =
        co_await serverApi::updateCategory(m_deps.api, serverId, categoryId, name.trimmed());
    if (!*alive)
        co_return false;
    if (!result.ok) {
        toastError(QStringLiteral("channelSidebar.updateCategoryFailed"));
        co_return false;
    }
    co_await reload(serverId);
    co_return *alive;
}

QCoro::Task<bool> ChannelActions::updateChannel(QString serverId, QString channelId, QString name,
                                                QString topic, std::optional<qint64> slowmodeSeconds)
{
    const auto alive = m_alive;
    const QString trimmedTopic = topic.trimmed();
    QJsonObject body{
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("topic"),
         trimmedTopic.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmedTopic)},
    };
    if (slowmodeSeconds)
        body.insert(QStringLiteral("slowmodeSeconds"), *slowmodeSeconds);
    const ApiResult result = co_await serverApi::updateChannel(m_deps.api, serverId, channelId, body);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        toastError(QStringLiteral("channelSidebar.updateChannelFailed"));
        co_return false;
    }
    co_await reload(serverId);
    co_return *alive;
}

QCoro::Task<bool> ChannelActions::deleteCategory(QString serverId, QString categoryId)
{
    const auto alive = m_alive;
    const ApiResult result = co_await serverApi::deleteCategory(m_deps.api, serverId, categoryId);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        toastError(QStringLiteral("channelSidebar.deleteCategoryFailed"));
        co_return false;
    }
    co_await reload(serverId);
    co_return *alive;
}

QCoro::Task<bool> ChannelActions::deleteChannel(QString serverId, QString channelId)
{
    const auto alive = m_alive;
    const ApiResult result = co_await serverApi::deleteChannel(m_deps.api, serverId, channelId);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        toastError(QStringLiteral("channelSidebar.deleteChannelFailed"));
        co_return false;
    }
    co_await reload(serverId);
    co_return *alive;
}

QCoro::Task<bool> ChannelActions::setNotificationLevel(QString channelId, QString level)
{
    const auto alive = m_alive;
    const auto& levels = notificationLevels();
    const auto choice =
        std::find_if(levels.cbegin(), levels.cend(),
                     [&level](const NotificationLevelChoice& entry) { return entry.level == level; });
    if (choice == levels.cend())
        co_return false;
    const QString successKey = choice->successKey;
    const ApiResult result = co_await serverApi::setNotificationLevel(m_deps.api, channelId, level);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        m_deps.toasts.error(m_deps.localizer.describeApiError(
            result.error, QStringLiteral("channelSidebar.notifications.failed")));
        co_return false;
    }
    m_deps.toasts.success(m_deps.localizer.translate(successKey));
    co_return true;
}

QCoro::Task<bool> ChannelActions::setMute(QString channelId, QString choice)
{
    const auto alive = m_alive;
    const auto until = mutedUntil(choice, m_deps.scheduler.now());
    if (!until)
        co_return false;
    const auto& choices = muteChoices();
    const auto entry = std::find_if(choices.cbegin(), choices.cend(),
                                    [&choice](const MuteChoice& item) { return item.key == choice; });
    const QString successKey = entry->successKey;
    const std::optional<QString> sent =
        until->isNull() ? std::nullopt : std::optional<QString>(until->toString());
    const ApiResult result = co_await serverApi::setMute(m_deps.api, channelId, sent);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        m_deps.toasts.error(m_deps.localizer.describeApiError(
            result.error, QStringLiteral("channelSidebar.muteSubmenu.failed")));
        co_return false;
    }
    m_deps.toasts.success(m_deps.localizer.translate(successKey));
    co_return true;
}

} // namespace nivola::client
