/*
 * Builds an ordered two-level tree from flat lists of categories and channels, moves one item
 * within it and turns a layout into a request body. layoutOrder makes the tree; moveLayoutItem
 * edits it and writes the new indices back as positions, and layoutDiffers compares two of them.
 * The functions keep no state and change only their own copies, so a caller's lists stay as they
 * were. The flat sorts and the tree share one comparison, so they settle equal positions alike.
 */
#include "ChannelLayout.h"

#include "client/core/i18n/Formatting.h"
#include "client/core/records/Json.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace nivola::client {

namespace {

// One entry of a list being ordered.
struct Sortable
{
    LayoutItem item;
    qint64 position = 0;
};

bool before(const Sortable& a, const Sortable& b, const QString& locale)
{
    if (a.position != b.position)
        return a.position < b.position;
    const int byId = formatting::compare(a.item.id, b.item.id, locale);
    if (byId != 0)
        return byId < 0;
    // Ids the collation calls equal still need a fixed order.
    if (a.item.kind != b.item.kind)
        return a.item.kind == LayoutItemKind::Category;
    // A plain string comparison ties only for identical ids, so two different ids never depend on
    // the order in which the lists arrived.
    return a.item.id < b.item.id;
}

QList<LayoutItem> ordered(QList<Sortable> entries, const QString& locale)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Sortable& a, const Sortable& b) { return before(a, b, locale); });
    QList<LayoutItem> items;
    items.reserve(entries.size());
    for (const Sortable& entry : std::as_const(entries))
        items.append(entry.item);
    return items;
}

// Both sides get the same kind, so here only position and id decide. Entries listed twice stay, in
// input order, whereas layoutOrder keeps just the first.
template <typename T>
QList<T> sortedById(QList<T> list, LayoutItemKind kind, const QString& locale)
{
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        return before({{kind, a.id}, a.position}, {{kind, b.id}, b.position}, locale);
    });
    return list;
}

} // namespace

QList<CategoryInfo> sortedCategories(QList<CategoryInfo> categories, const QString& locale)
{
    return sortedById(std::move(categories), LayoutItemKind::Category, locale);
}

QList<ChannelInfo> sortedChannels(QList<ChannelInfo> channels, const QString& locale)
{
    return sortedById(std::move(channels), LayoutItemKind::Channel, locale);
}

LayoutOrder layoutOrder(const QList<CategoryInfo>& categories, const QList<ChannelInfo>& channels,
                        const QString& locale)
{
    QList<Sortable> topLevel;
    // Filled completely before the channels are read, because a channel whose category is not in
    // here goes to the top level.
    QHash<QString, QList<Sortable>> inCategory;
    for (const CategoryInfo& category : categories) {
        if (inCategory.contains(category.id))
            continue; // listed twice: the first one counts
        topLevel.append({{LayoutItemKind::Category, category.id}, category.position});
        // The empty list marks the id as seen and keeps a category without channels in the result,
        // where it can still be a move target.
        inCategory.insert(category.id, {});
    }
    QSet<QString> seenChannels;
    for (const ChannelInfo& channel : channels) {
        if (seenChannels.contains(channel.id))
            continue;
        seenChannels.insert(channel.id);
        const Sortable entry{{LayoutItemKind::Channel, channel.id}, channel.position};
        const auto category = channel.categoryId ? inCategory.find(*channel.categoryId) : inCategory.end();
        if (category != inCategory.end())
            category->append(entry);
        else
            topLevel.append(entry);
    }

    LayoutOrder order;
    order.topLevel = ordered(std::move(topLevel), locale);
    for (auto it = inCategory.cbegin(); it != inCategory.cend(); ++it) {
        QStringList ids;
        for (const LayoutItem& item : ordered(it.value(), locale))
            ids.append(item.id);
        order.channelsByCategory.insert(it.key(), ids);
    }
    return order;
}

std::optional<ChannelLayout> moveLayoutItem(const QList<CategoryInfo>& categories,
                                            const QList<ChannelInfo>& channels, const LayoutItem& item,
                                            const LayoutTarget& target, const QString& locale)
{
    LayoutOrder order = layoutOrder(categories, channels, locale);

    // Take the item out, remembering where it was.
    std::optional<QString> fromCategory;
    // A category can only be found at the top level, while a channel missing there is looked up in
    // each category. An index still at -1 after both means the item is unknown.
    qsizetype fromIndex = order.topLevel.indexOf(item);
    if (fromIndex < 0 && item.kind == LayoutItemKind::Channel) {
        for (auto it = order.channelsByCategory.begin(); it != order.channelsByCategory.end(); ++it) {
            fromIndex = it->indexOf(item.id);
            if (fromIndex >= 0) {
                fromCategory = it.key();
                it->removeAt(fromIndex);
                break;
            }
        }
    } else if (fromIndex >= 0) {
        order.topLevel.removeAt(fromIndex);
    }
    if (fromIndex < 0)
        return std::nullopt;

    // Put it back in.
    if (!target.categoryId) {
        qsizetype index = target.index;
        // The target index counts the list with the item still in it, so taking the item out from
        // before the target shifts the target down by one. With A, B, C, D, moving A (0) to index
        // 3 inserts at 2 and gives B, C, A, D; moving D (3) to index 1 needs no shift.
        if (!fromCategory && fromIndex < index)
            --index;
        order.topLevel.insert(std::clamp<qsizetype>(index, 0, order.topLevel.size()), item);
    } else {
        const auto category = order.channelsByCategory.find(*target.categoryId);
        // The item is already out of the tree at this point, but the tree is a local copy, so
        // giving up here changes nothing for the caller.
        if (item.kind != LayoutItemKind::Channel || category == order.channelsByCategory.end())
            return std::nullopt;
        qsizetype index = target.index;
        // The shift applies only within one category. An item coming from the top level or another
        // category leaves the indices of this list alone.
        if (fromCategory == target.categoryId && fromIndex < index)
            --index;
        category->insert(std::clamp<qsizetype>(index, 0, category->size()), item.id);
    }

    // Renumber everything from the new order.
    QHash<QString, qsizetype> categoryPosition;
    // For each channel, the category it ended up in (none at the top level) and its index there.
    QHash<QString, std::pair<std::optional<QString>, qsizetype>> channelPlace;
    for (qsizetype i = 0; i < order.topLevel.size(); ++i) {
        const LayoutItem& entry = order.topLevel.at(i);
        if (entry.kind == LayoutItemKind::Category)
            categoryPosition.insert(entry.id, i);
        else
            channelPlace.insert(entry.id, {std::nullopt, i});
    }
    for (auto it = order.channelsByCategory.cbegin(); it != order.channelsByCategory.cend(); ++it) {
        for (qsizetype i = 0; i < it->size(); ++i)
            channelPlace.insert(it->at(i), {it.key(), i});
    }

    ChannelLayout layout{categories, channels};
    for (CategoryInfo& category : layout.categories)
        category.position = categoryPosition.value(category.id, category.position);
    for (ChannelInfo& channel : layout.channels) {
        const auto place = channelPlace.constFind(channel.id);
        if (place == channelPlace.cend())
            continue;
        // This also clears a categoryId that names no listed category, since the tree placed that
        // channel at the top level.
        channel.categoryId = place->first;
        channel.position = place->second;
    }
    return layout;
}

bool layoutDiffers(const ChannelLayout& current, const ChannelLayout& proposed, const QString& locale)
{
    // Comparing trees instead of positions makes 10, 20, 30 and 0, 1, 2 equal as long as the items
    // come in the same order.
    return layoutOrder(current.categories, current.channels, locale) !=
           layoutOrder(proposed.categories, proposed.channels, locale);
}

// Every entry goes out, not just the moved one, because a renumbering can change the position of
// its neighbours too. The arrays follow the order of the layout's lists; the order of the tree is
// carried by the positions.
QJsonObject reorderChannelLayoutPayload(const ChannelLayout& layout)
{
    QJsonArray categories;
    for (const CategoryInfo& category : layout.categories)
        categories.append(QJsonObject{{QStringLiteral("id"), category.id},
                                      {QStringLiteral("position"), category.position}});
    QJsonArray channels;
    for (const ChannelInfo& channel : layout.channels)
        channels.append(QJsonObject{{QStringLiteral("id"), channel.id},
                                    {QStringLiteral("categoryId"), json::orNull(channel.categoryId)},
                                    {QStringLiteral("position"), channel.position}});
    return {{QStringLiteral("categories"), categories}, {QStringLiteral("channels"), channels}};
}

// The zone's kind needs no branch, because its category and index already say where the drop goes:
// a category row with 4 channels gives index 4, the end of that list. A negative index becomes 0.
std::optional<LayoutTarget> dropTarget(LayoutItemKind dragged, const DropZone& zone)
{
    const LayoutTarget target{zone.categoryId, std::max<qsizetype>(zone.index, 0)};
    if (dragged == LayoutItemKind::Category && target.categoryId)
        return std::nullopt;
    return target;
}

} // namespace nivola::client
