/*
 * Flattens one server's categories and channels into list rows and works out where a dragged item
 * can land among them. Store signals, a locale change, a new serverId and a category toggle all
 * end in rebuild(), which takes the order from layoutOrder() and replaces the whole row list. The
 * drop and slot methods read nothing but the finished rows, so their answers go stale with the
 * next rebuild; QML bindings follow the revision counter to ask again.
 */
#include "ChannelTreeModel.h"

#include "ChannelLayout.h"

#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

namespace {

const QString kCategory = QStringLiteral("category");

QString symbolOf(const QString& kind)
{
    if (kind == kCategory)
        return QStringLiteral("≡");
    if (kind == QLatin1String("voice"))
        return QStringLiteral("◉");
    return QStringLiteral("#");
}

QVariant categoryValue(const std::optional<QString>& categoryId)
{
    // A variant holding nullptr reaches QML as null, which keeps "top level" apart from a
    // category's id.
    return categoryId ? QVariant(*categoryId) : QVariant::fromValue(nullptr);
}

QVariantMap targetMap(const std::optional<LayoutTarget>& target)
{
    if (!target)
        return {};
    return {{QStringLiteral("categoryId"), categoryValue(target->categoryId)},
            {QStringLiteral("index"), int(target->index)}};
}

LayoutItemKind draggedKindOf(const QString& kind)
{
    return kind == kCategory ? LayoutItemKind::Category : LayoutItemKind::Channel;
}

QVariantMap slotMap(const QString& categoryId, qsizetype index)
{
    // Rows store the top level as an empty categoryId, while the maps handed to QML use null; the
    // translation happens here.
    return {{QStringLiteral("categoryId"),
             categoryId.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(categoryId)},
            {QStringLiteral("index"), int(index)}};
}

} // namespace

// Row values are read by position through the Value enum, so these names, the enum and both row
// literals in rebuild() must keep the same order.
ChannelTreeModel::ChannelTreeModel(QObject* parent)
    : KeyedListModel({"id", "kind", "name", "symbol", "depth", "categoryId", "index", "channelCount",
                      "collapsed", "selected"},
                     parent)
{}

void ChannelTreeModel::componentComplete()
{
    // QML calls this after assigning the initial properties, so a serverId set in QML is already
    // in place for the first filled rebuild. Until then m_servers is null and rebuild() only
    // leaves the list empty.
    QQmlEngine* engine = qmlEngine(this);
    setServices(registeredService<ServerStore>(engine), registeredService<Localizer>(engine));
}

void ChannelTreeModel::setServices(ServerStore* servers, Localizer* localizer)
{
    // Old connections go first: otherwise a second call with the same store would rebuild twice
    // per signal, and a replaced store would still drive this model.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_servers = servers;
    m_localizer = localizer;
    if (m_servers) {
        // The shown server is worked out when the signal arrives, not when connecting, so the
        // filter stays right after serverId or the active server changes.
        const auto rebuildFor = [this](const QString& serverId) {
            if (serverId == shownServerId())
                rebuild();
        };
        m_connections << connect(m_servers, &ServerStore::channelsChanged, this, rebuildFor)
                      << connect(m_servers, &ServerStore::categoriesChanged, this, rebuildFor)
                      << connect(m_servers, &ServerStore::activeChannelIdChanged, this,
                                 &ChannelTreeModel::rebuild)
                      << connect(m_servers, &ServerStore::activeServerIdChanged, this, [this] {
                             // With a fixed serverId the rows do not depend on which server is
                             // active.
                             if (m_serverId.isEmpty())
                                 rebuild();
                         });
    }
    if (m_localizer)
        m_connections << connect(m_localizer, &Localizer::localeChanged, this, &ChannelTreeModel::rebuild);
    rebuild();
}

void ChannelTreeModel::setServerId(const QString& serverId)
{
    if (serverId == m_serverId)
        return;
    m_serverId = serverId;
    emit serverIdChanged();
    rebuild();
}

QString ChannelTreeModel::shownServerId() const
{
    if (!m_serverId.isEmpty() || !m_servers)
        return m_serverId;
    return m_servers->activeServerId();
}

QString ChannelTreeModel::locale() const
{
    return m_localizer ? m_localizer->locale() : QStringLiteral("en");
}

void ChannelTreeModel::toggleCategory(const QString& categoryId)
{
    // remove() returns true only when the id was in the set, so this one call both tests for and
    // undoes a collapse.
    if (!m_collapsed.remove(categoryId))
        m_collapsed.insert(categoryId);
    rebuild();
}

void ChannelTreeModel::rebuild()
{
    if (!m_servers) {
        setRows({});
        return;
    }
    const QString serverId = shownServerId();
    const QList<CategoryInfo> categories = m_servers->categories(serverId);
    const QList<ChannelInfo> channels = m_servers->channels(serverId);
    const LayoutOrder order = layoutOrder(categories, channels, locale());
    const QString activeChannelId = m_servers->activeChannelId();

    // Both hashes point into the const local lists above instead of copying records, so the
    // pointers must not outlive this function.
    QHash<QString, const CategoryInfo*> categoryById;
    // A record listed twice counts once, its first entry, as in the layout order.
    for (const CategoryInfo& category : categories) {
        if (!categoryById.contains(category.id))
            categoryById.insert(category.id, &category);
    }
    QHash<QString, const ChannelInfo*> channelById;
    for (const ChannelInfo& channel : channels) {
        if (!channelById.contains(channel.id))
            channelById.insert(channel.id, &channel);
    }

    QList<Row> rows;
    rows.reserve(categories.size() + channels.size());
    // Ids come from layoutOrder(), which was given the same two lists, and the lookup relies on
    // that. A categoryId of nullopt means the top level and gives depth 0 and an empty categoryId.
    const auto appendChannel = [&](const QString& id, const std::optional<QString>& categoryId,
                                   qsizetype index) {
        const ChannelInfo* channel = channelById.value(id);
        const QString kind = channel->type;
        rows.append(
            {QStringLiteral("channel:") + id,
             {id, kind, channel->name, symbolOf(kind), categoryId ? 1 : 0, categoryId.value_or(QString()),
              int(index), 0, false, !activeChannelId.isEmpty() && id == activeChannelId}});
    };
    // Index counts places within a list, not rows. For channel a, category B holding x and y, then
    // channel c, the rows a, B, x, y, c get the indexes 0, 1, 0, 1, 2.
    for (qsizetype i = 0; i < order.topLevel.size(); ++i) {
        const LayoutItem& item = order.topLevel.at(i);
        if (item.kind == LayoutItemKind::Channel) {
            appendChannel(item.id, std::nullopt, i);
            continue;
        }
        const CategoryInfo* category = categoryById.value(item.id);
        const QStringList inside = order.channelsByCategory.value(item.id);
        const bool collapsed = m_collapsed.contains(item.id);
        // The channel count is stored even when the category is collapsed, because
        // dropTargetForRow() needs it to find the end of the hidden list.
        rows.append({QStringLiteral("category:") + item.id,
                     {item.id, kCategory, category->name, symbolOf(kCategory), 0, QString(), int(i),
                      int(inside.size()), collapsed, false}});
        if (collapsed)
            continue;
        for (qsizetype j = 0; j < inside.size(); ++j)
            appendChannel(inside.at(j), item.id, j);
    }
    setRows(std::move(rows));
    // The revision changes after the rows do, so a binding woken by the signal reads the new
    // neighbours.
    ++m_revision;
    emit revisionChanged();
}

QVariantMap ChannelTreeModel::dropTargetForRow(int row, const QString& draggedKind) const
{
    if (row < 0 || row >= count())
        return {};
    const QVariantList& values = rows().at(row).values;
    DropZone zone;
    if (values.at(Kind).toString() == kCategory) {
        zone.kind = DropZoneKind::CategoryRow;
        zone.categoryId = values.at(Id).toString();
        // The count is the index just past the last channel: with channels at 0, 1 and 2 the drop
        // goes to 3.
        zone.index = values.at(ChannelCount).toInt();
    } else {
        zone.kind = DropZoneKind::ChannelRow;
        const QString categoryId = values.at(CategoryId).toString();
        // An unset categoryId tells dropTarget() that the row lies at the top level.
        if (!categoryId.isEmpty())
            zone.categoryId = categoryId;
        zone.index = values.at(Index).toInt();
    }
    return targetMap(dropTarget(draggedKindOf(draggedKind), zone));
}

QVariantMap ChannelTreeModel::dropTargetForSlot(const QString& categoryId, int index,
                                                const QString& draggedKind) const
{
    DropZone zone;
    zone.kind = DropZoneKind::Slot;
    if (!categoryId.isEmpty())
        zone.categoryId = categoryId;
    zone.index = index;
    return targetMap(dropTarget(draggedKindOf(draggedKind), zone));
}

QVariantMap ChannelTreeModel::slotBefore(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const QVariantList& values = rows().at(row).values;
    const QString categoryId =
        values.at(Kind).toString() == kCategory ? QString() : values.at(CategoryId).toString();
    return slotMap(categoryId, values.at(Index).toInt());
}

QVariantList ChannelTreeModel::slotsAfter(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const QVariantList& values = rows().at(row).values;
    const bool isCategory = values.at(Kind).toString() == kCategory;
    const QString categoryId = isCategory ? QString() : values.at(CategoryId).toString();
    QVariantList gaps;
    const bool last = row == count() - 1;
    // Category rows have an empty categoryId, so a collapsed or empty category opens no slot
    // inside itself; dropping on its row covers that place.
    if (!categoryId.isEmpty()) {
        const bool lastInCategory = last ||
                                    rows().at(row + 1).values.at(CategoryId).toString() != categoryId ||
                                    rows().at(row + 1).values.at(Kind).toString() == kCategory;
        if (lastInCategory)
            gaps.append(slotMap(categoryId, values.at(Index).toInt() + 1));
    }
    // The last row can yield two gaps, the inner one first. If it is channel 1 of a category at
    // top-level place 4, the result is index 2 in that category, then index 5 at the top level.
    if (last) {
        // The top-level place of the last entry: its own, or its category's.
        qsizetype topIndex = values.at(Index).toInt();
        if (!categoryId.isEmpty()) {
            // A category row precedes its channels, so walking upwards from the channel reaches
            // it.
            for (int i = row; i >= 0; --i) {
                const QVariantList& above = rows().at(i).values;
                if (above.at(Kind).toString() == kCategory && above.at(Id).toString() == categoryId) {
                    topIndex = above.at(Index).toInt();
                    break;
                }
            }
        }
        gaps.append(slotMap(QString(), topIndex + 1));
    }
    return gaps;
}

} // namespace nivola::client
