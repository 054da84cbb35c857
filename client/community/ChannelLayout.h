#pragma once

#include "client/core/records/CategoryInfo.h"
#include "client/core/records/ChannelInfo.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// A server's categories and channels share one top-level order; the channels of each category
// have their own. Positions are the service's; these helpers order them, move one item and
// renumber everything, and build the request that stores a new layout.

enum class LayoutItemKind { Category, Channel };

struct LayoutItem
{
    LayoutItemKind kind = LayoutItemKind::Channel;
    QString id;

    bool operator==(const LayoutItem&) const = default;
};

// Where a moved item goes: before the entry at `index` of the top level (no category) or of
// that category's channels. An index past the end means the end.
struct LayoutTarget
{
    std::optional<QString> categoryId;
    qsizetype index = 0;

    bool operator==(const LayoutTarget&) const = default;
};

struct ChannelLayout
{
    QList<CategoryInfo> categories;
    QList<ChannelInfo> channels;

    bool operator==(const ChannelLayout&) const = default;
};

// The ordered tree. A channel naming a category that does not exist is treated as a top-level
// channel, so it stays visible and a renumbering never drops it.
struct LayoutOrder
{
    QList<LayoutItem> topLevel;
    QHash<QString, QStringList> channelsByCategory; // every category, empty ones included

    bool operator==(const LayoutOrder&) const = default;
};

// A new item is given this position so that it sorts last until it is moved into place; it is
// the largest integer a JSON number carries exactly.
inline constexpr qint64 kLargestSafePosition = (qint64(1) << 53) - 1;

// Position ascending; equal positions by id in collation order (digit runs as numbers).
[[nodiscard]] QList<CategoryInfo> sortedCategories(QList<CategoryInfo> categories, const QString& locale);
[[nodiscard]] QList<ChannelInfo> sortedChannels(QList<ChannelInfo> channels, const QString& locale);
[[nodiscard]] LayoutOrder layoutOrder(const QList<CategoryInfo>& categories,
                                      const QList<ChannelInfo>& channels, const QString& locale);

// Moves one item and renumbers every category and channel from 0; the lists keep their input
// order. Nothing when the item is unknown, when a category is aimed into a category, or when the
// target category does not exist.
[[nodiscard]] std::optional<ChannelLayout> moveLayoutItem(const QList<CategoryInfo>& categories,
                                                          const QList<ChannelInfo>& channels,
                                                          const LayoutItem& item, const LayoutTarget& target,
                                                          const QString& locale);

// Whether `proposed` orders anything differently from `current`. Only the order counts: a
// move that puts an item back where it was renumbers sparse positions but changes nothing the
// user sees, and sends nothing.
[[nodiscard]] bool layoutDiffers(const ChannelLayout& current, const ChannelLayout& proposed,
                                 const QString& locale);

// The body of the layout request: {categories: [{id, position}], channels: [{id, categoryId,
// position}]}, categoryId null at the top level.
[[nodiscard]] QJsonObject reorderChannelLayoutPayload(const ChannelLayout& layout);

// What the pointer is over while dragging.
enum class DropZoneKind {
    Slot,        // a gap: before the first entry or after an entry of the top level or a category
    ChannelRow,  // a channel row: the place before it, at its own index in its list
    CategoryRow, // a category row or its channel area: the end of that category
};

struct DropZone
{
    DropZoneKind kind = DropZoneKind::Slot;
    // Slot and ChannelRow: the list the gap or row is in (none: top level).
    // CategoryRow: the category.
    std::optional<QString> categoryId;
    // Slot: the gap's index. ChannelRow: the row's index in its list. CategoryRow: the number of
    // channels in the category.
    qsizetype index = 0;
};

// The target a drop over `zone` aims at, or nothing when the dragged kind cannot go there
// (a category only goes to the top level).
[[nodiscard]] std::optional<LayoutTarget> dropTarget(LayoutItemKind dragged, const DropZone& zone);

} // namespace nivola::client
