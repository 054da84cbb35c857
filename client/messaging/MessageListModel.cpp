/*
 * Presents one channel's messages as rows while the message records stay in the store. The model
 * keeps three parallel lists, for ids, parsed times and marks, which must be changed together
 * between the begin and end calls of a row change. A store change arrives in onMessagesChanged,
 * which applies it as a small row change if it fits the rows held, and otherwise hands over to
 * replaceAll, which compares the lists by id. Marks depend on the row above, so they are computed
 * from the top down and refreshed next to each change.
 */
#include "MessageListModel.h"

#include <QJsonDocument>
#include <QSet>

namespace nivola::client {

namespace {

// An unset text becomes an invalid QVariant, which views can tell apart from an empty string.
QVariant textOrNull(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

// The store is held by reference and read on each lookup, so it must outlive the model. There are
// no rows to show until a channel is set.
MessageListModel::MessageListModel(ChannelMessageStore& store, QObject* parent)
    : QAbstractListModel(parent), m_store(store)
{
    connect(&m_store, &ChannelMessageStore::messagesChanged, this, &MessageListModel::onMessagesChanged);
}

void MessageListModel::setChannelId(const QString& channelId)
{
    if (m_channelId == channelId)
        return;
    // The id has to be stored first: replaceAll computes marks through messageAt, which reads the
    // list of `m_channelId`.
    m_channelId = channelId;
    replaceAll(m_store.messages(channelId));
}

void MessageListModel::setUnreadContext(const timeline::UnreadContext& context)
{
    m_unread = context;
    refreshMarks(0, count() - 1);
}

void MessageListModel::setHighlightedMessageId(const QString& messageId)
{
    if (m_highlighted == messageId)
        return;
    const int before = indexOfMessage(m_highlighted);
    m_highlighted = messageId;
    const int after = indexOfMessage(m_highlighted);
    // Both rows are reported after the new id is stored, so the old row reads as no longer
    // highlighted. A message that isn't loaded gives -1 and is skipped.
    for (const int row : {before, after}) {
        if (row >= 0)
            emit dataChanged(index(row), index(row), {HighlightedRole});
    }
}

int MessageListModel::indexOfMessage(const QString& messageId) const
{
    if (messageId.isEmpty())
        return -1;
    // Searching from the back finds recent messages, at the end of the list, soonest.
    return int(m_ids.lastIndexOf(messageId));
}

const ChannelMessage* MessageListModel::messageAt(int row) const
{
    if (row < 0 || row >= m_ids.size())
        return nullptr;
    const QList<ChannelMessage>& list = m_store.messages(m_channelId);
    const QString& id = m_ids.at(row);
    // Rows and store normally line up, so this finds the record at once. While a change is being
    // applied they may not: after two older messages were put in front, the id in row 0 sits at
    // store index 2 and the search below finds it. The pointer leads into the store's list and
    // must not be kept past a change to it.
    if (row < list.size() && list.at(row).id == id)
        return &list.at(row);
    for (const ChannelMessage& message : list) {
        if (message.id == id)
            return &message;
    }
    return nullptr;
}

// Needs the id and time of this row, and the mark of the row above, to be up to date already. An
// empty record stands in when the store no longer holds the message.
timeline::RowMarks MessageListModel::marksAt(int row) const
{
    static const ChannelMessage none;
    const ChannelMessage* current = messageAt(row);
    const ChannelMessage& message = current ? *current : none;
    const ChannelMessage* previous = row > 0 ? messageAt(row - 1) : nullptr;
    timeline::RowMarks marks;
    marks.header = !previous || timeline::startsGroup(previous->authorId, m_times.at(row - 1),
                                                      message.authorId, m_times.at(row));
    marks.unreadRecent = timeline::isUnreadRecent(message.id, message.authorId, m_times.at(row), m_unread);
    // The divider belongs to the first row of an unread run: for rows read, unread, unread it is
    // shown on the second row alone. Row 0 has nothing above it, so being unread is enough.
    marks.unreadDivider = marks.unreadRecent && (row == 0 || !m_marks.at(row - 1).unreadRecent);
    return marks;
}

void MessageListModel::refreshMarks(int from, int to)
{
    // Clamping lets callers name the row after a change without checking that it exists: past the
    // last row, or in an empty model, the loop doesn't run.
    from = std::max(from, 0);
    to = std::min(to, count() - 1);
    for (int row = from; row <= to; ++row) {
        const timeline::RowMarks marks = marksAt(row);
        if (marks == m_marks.at(row))
            continue;
        // Stored before moving on, since the next row's divider is worked out from this mark.
        m_marks[row] = marks;
        emit dataChanged(index(row), index(row), {ShowsHeaderRole, UnreadRecentRole, ShowsUnreadDividerRole});
    }
}

// Each incremental case first checks that the list sizes and the position agree with the reported
// change. A mismatch leaves the switch and ends in replaceAll, because applying it would put the
// rows out of step with the store.
void MessageListModel::onMessagesChanged(const QString& channelId, MessageListChange change)
{
    if (channelId != m_channelId)
        return;
    const QList<ChannelMessage>& next = m_store.messages(channelId);
    const QString firstBefore = firstMessageId();
    const int size = count();
    switch (change.kind) {
    case MessageListChange::Inserted:
        if (next.size() == size + change.count && change.count > 0 && change.first >= 0 &&
            change.first <= size) {
            const int last = change.first + change.count - 1;
            beginInsertRows({}, change.first, last);
            // Rows go in from the back of the block, each at its place: at the front (an older
            // page) that is a prepend, which costs nothing for the rows already held.
            for (int row = last; row >= change.first; --row) {
                // Inserting at the same index from last to first keeps the order: for rows 0 to 2,
                // row 2 goes in first, then 1, then 0 in front of it.
                m_ids.insert(change.first, next.at(row).id);
                m_times.insert(change.first, timeline::parseTime(next.at(row).createdAt));
                m_marks.insert(change.first, {});
            }
            // Fresh rows get their marks before the view reads them.
            for (int row = change.first; row <= last; ++row)
                m_marks[row] = marksAt(row);
            endInsertRows();
            // The first row after the block has a new row above it, which can change its header
            // and divider. Rows further down keep their neighbour and need no refresh.
            refreshMarks(last + 1, last + 1);
            emit countChanged();
            if (firstMessageId() != firstBefore)
                emit firstMessageIdChanged();
            return;
        }
        break;
    case MessageListChange::Updated:
        if (next.size() == size && change.first >= 0 && change.first < size &&
            next.at(change.first).id == m_ids.at(change.first)) {
            // The time is parsed again before the marks are refreshed, as grouping and unread
            // state are worked out from it. The next row is included because it is compared with
            // this one.
            m_times[change.first] = timeline::parseTime(next.at(change.first).createdAt);
            emit dataChanged(index(change.first), index(change.first));
            refreshMarks(change.first, change.first + 1);
            return;
        }
        break;
    case MessageListChange::Removed:
        if (next.size() == size - 1 && change.first >= 0 && change.first < size) {
            beginRemoveRows({}, change.first, change.first);
            m_ids.removeAt(change.first);
            m_times.removeAt(change.first);
            m_marks.removeAt(change.first);
            endRemoveRows();
            // After the removal this index holds the row that followed, now with another row above
            // it; if the last row went, the range is empty.
            refreshMarks(change.first, change.first);
            emit countChanged();
            if (firstMessageId() != firstBefore)
                emit firstMessageIdChanged();
            return;
        }
        break;
    case MessageListChange::Replaced:
        break;
    }
    replaceAll(next);
}

// Turns the rows into `next` without a reset, in two passes: rows whose id is gone are removed,
// then missing ones are inserted. From A B C to B D C, A is removed, B is kept, D is inserted at
// row 1 and C is kept.
void MessageListModel::replaceAll(const QList<ChannelMessage>& next)
{
    const int before = count();
    const QString firstBefore = firstMessageId();
    QSet<QString> wanted;
    for (const ChannelMessage& message : next)
        wanted.insert(message.id);
    // Going backwards, a removal doesn't shift the rows still to be visited.
    for (int row = before - 1; row >= 0; --row) {
        if (!wanted.contains(m_ids.at(row))) {
            beginRemoveRows({}, row, row);
            m_ids.removeAt(row);
            m_times.removeAt(row);
            m_marks.removeAt(row);
            endRemoveRows();
        }
    }
    // What remains is in arrival order, as is `next`: walk both and insert what is missing.
    // A record the service sends again in another place is removed and inserted.
    for (int row = 0; row < next.size(); ++row) {
        const ChannelMessage& message = next.at(row);
        if (row < m_ids.size() && m_ids.at(row) == message.id) {
            // A row kept from the old list may carry a newer version of its record.
            m_times[row] = timeline::parseTime(message.createdAt);
            emit dataChanged(index(row), index(row));
            continue;
        }
        // Rows above `row` already match `next`, so a misplaced id can be found just further down.
        // From A B C to C A B, C is taken from row 2 and inserted at row 0, and A and B then
        // match.
        const int later = int(m_ids.indexOf(message.id, row + 1));
        if (later > row) {
            beginRemoveRows({}, later, later);
            m_ids.removeAt(later);
            m_times.removeAt(later);
            m_marks.removeAt(later);
            endRemoveRows();
        }
        beginInsertRows({}, row, row);
        m_ids.insert(row, message.id);
        m_times.insert(row, timeline::parseTime(message.createdAt));
        m_marks.insert(row, {});
        m_marks[row] = marksAt(row);
        endInsertRows();
    }
    // Rows kept from before still have marks from their old neighbours, so the marks are
    // recomputed once the order is final.
    refreshMarks(0, count() - 1);
    // Compares the totals, so one row removed and another inserted emits no `countChanged`.
    if (count() != before)
        emit countChanged();
    if (firstMessageId() != firstBefore)
        emit firstMessageIdChanged();
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : count();
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    const ChannelMessage* shown = index.isValid() ? messageAt(index.row()) : nullptr;
    if (!shown)
        return {};
    const ChannelMessage& message = *shown;
    // A record was found, so the row is within range and the mark can be read without another
    // check.
    const timeline::RowMarks& marks = m_marks.at(index.row());
    switch (role) {
    case IdRole:
        return message.id;
    case AuthorIdRole:
        return message.authorId;
    case AuthorDisplayNameRole:
        return message.authorDisplayName;
    case AuthorAvatarUrlRole:
        return textOrNull(message.authorAvatarUrl);
    case AuthorUsernameRole:
        return message.authorUsername;
    case ContentRole:
        return message.content;
    case CreatedAtRole:
        return message.createdAt;
    case EditedAtRole:
        return textOrNull(message.editedAt);
    case IsDeletedRole:
        return message.isDeleted;
    case PinnedAtRole:
        return textOrNull(message.pinnedAt);
    case ReplyToRole:
        return message.replyTo ? QVariant(message.replyTo->toJson().toVariantMap()) : QVariant();
    case ForwardedFromRole:
        return message.forwardedFrom.toVariant();
    case LinkPreviewRole:
        return message.linkPreview.toVariant();
    case PollRole:
        return message.poll.toVariant();
    case AttachmentsRole:
        return message.attachments.toVariantList();
    case ReactionsRole:
        return message.reactions.toVariantList();
    case IsOwnRole:
        // With no current user nothing is the user's own, not even a record whose author id is
        // empty.
        return !m_unread.currentUserId.isEmpty() && message.authorId == m_unread.currentUserId;
    case ShowsHeaderRole:
        return marks.header;
    case UnreadRecentRole:
        return marks.unreadRecent;
    case ShowsUnreadDividerRole:
        return marks.unreadDivider;
    case HighlightedRole:
        return !m_highlighted.isEmpty() && message.id == m_highlighted;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    // Views reach the values by these names, and get() goes through this table too, so a new role
    // needs an entry here as well as a case in data().
    return {
        {IdRole, "messageId"},
        {AuthorIdRole, "authorId"},
        {AuthorDisplayNameRole, "authorDisplayName"},
        {AuthorAvatarUrlRole, "authorAvatarUrl"},
        {AuthorUsernameRole, "authorUsername"},
        {ContentRole, "content"},
        {CreatedAtRole, "createdAt"},
        {EditedAtRole, "editedAt"},
        {IsDeletedRole, "isDeleted"},
        {PinnedAtRole, "pinnedAt"},
        {ReplyToRole, "replyTo"},
        {ForwardedFromRole, "forwardedFrom"},
        {LinkPreviewRole, "linkPreview"},
        {PollRole, "poll"},
        {AttachmentsRole, "attachments"},
        {ReactionsRole, "reactions"},
        {IsOwnRole, "isOwn"},
        {ShowsHeaderRole, "showsHeader"},
        {UnreadRecentRole, "unreadRecent"},
        {ShowsUnreadDividerRole, "showsUnreadDivider"},
        {HighlightedRole, "highlighted"},
    };
}

QVariantMap MessageListModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= count())
        return map;
    const QHash<int, QByteArray> names = roleNames();
    // Reading through data() gives the same values a delegate would see.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}

} // namespace nivola::client
