/*
 * Presents the stored conversations as a flat list model for QML. Changes to the summaries, the
 * session or the language lead to rebuild, which sorts the summaries, turns them into rows,
 * filters them and brings the model to the result with the smallest signals it can manage.
 * Selection and unread counts stay outside the rows: data reads them when asked, and their own
 * signals refresh just those roles. The workspace store owns the selection, so select writes there
 * and updateSelection reads it back.
 */
#include "ConversationInbox.h"

#include "ConversationList.h"
#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/WorkspaceStore.h"

#include <QLocale>

namespace nivola::client {

namespace {

// Turkish gets its own locale and any other language falls back to US English, which sets the
// month names and the lower-case rules.
QLocale uiLocale(const Localizer& localizer)
{
    return QLocale(localizer.locale() == QLatin1String("tr") ? QStringLiteral("tr_TR")
                                                             : QStringLiteral("en_US"));
}

} // namespace

ConversationInbox::ConversationInbox(Dependencies dependencies, QObject* parent)
    : QAbstractListModel(parent), m_deps(dependencies)
{
    connect(&m_deps.conversations, &ConversationStore::summariesChanged, this, &ConversationInbox::rebuild);
    // The signed-in user decides which member of a direct conversation is "the other one", so
    // titles, avatars and presence are read again.
    connect(&m_deps.session, &SessionStore::changed, this, &ConversationInbox::rebuild);
    connect(&m_deps.localizer, &Localizer::localeChanged, this, [this] {
        // The locale has to change before the rebuild, because readRow formats times with it and
        // listed lowers the search text with it.
        m_locale = uiLocale(m_deps.localizer);
        rebuild();
    });
    m_locale = uiLocale(m_deps.localizer);
    connect(&m_deps.workspace, &WorkspaceStore::changed, this, &ConversationInbox::updateSelection);
    // Unread badges are read from the notification centre as rows are drawn.
    connect(&m_deps.notifications, &NotificationCenterStore::notificationsChanged, this, [this] {
        // An empty model has no first or last index to name, so nothing is signalled then.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {UnreadRole});
    });
    rebuild();
    updateSelection();
}

ConversationInbox* ConversationInbox::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ConversationInbox>(engine);
}

int ConversationInbox::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationInbox::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case KindRole:
        return row.kind;
    case TimeRole:
        return row.time;
    case PreviewRole:
        return row.preview;
    case AvatarUrlRole:
        return row.avatarUrl;
    case InitialRole:
        return row.initial;
    case PresenceRole:
        return row.presence;
    case SelectedRole:
        // Compared on reading, so a new selection needs no new rows, just a signal for
        // SelectedRole.
        return row.id == m_selectedId;
    case UnreadRole:
        return m_deps.notifications.conversationUnreadCount(row.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationInbox::roleNames() const
{
    return {{IdRole, "conversationId"}, {TitleRole, "title"},       {KindRole, "kind"},
            {TimeRole, "time"},         {PreviewRole, "preview"},   {AvatarUrlRole, "avatarUrl"},
            {InitialRole, "initial"},   {PresenceRole, "presence"}, {SelectedRole, "selected"},
            {UnreadRole, "unread"}};
}

ConversationInbox::Row ConversationInbox::readRow(const ConversationSummary& summary) const
{
    // Without a user the own id is empty, so a direct conversation's counterpart becomes its first
    // member with a non-empty id.
    const QString ownId = m_deps.session.user() ? m_deps.session.user()->id : QString();
    Row row;
    row.id = summary.id;
    row.kind = summary.isGroup() ? QStringLiteral("group") : QStringLiteral("direct");
    row.title =
        conversationlist::title(summary, ownId,
                                {m_deps.localizer.translate(QStringLiteral("social.inbox.directFallback")),
                                 m_deps.localizer.translate(QStringLiteral("social.inbox.groupFallback"))});
    const QDateTime at = conversationlist::activityAt(summary);
    // The stored time is shown in the machine's zone, for example "5 Mar 14:07"; a time that could
    // not be parsed leaves the field empty.
    row.time = at.isValid() ? m_locale.toString(at.toLocalTime(), QStringLiteral("d MMM HH:mm")) : QString();
    if (summary.lastMessage) {
        row.preview = summary.lastMessage->authorDisplayName + QStringLiteral(": ") +
                      conversationlist::previewContent(summary.lastMessage->content);
    } else {
        row.preview = m_deps.localizer.translate(QStringLiteral("social.inbox.noMessages"));
    }
    if (summary.isGroup()) {
        row.initial = QStringLiteral("GR");
    } else {
        // A direct conversation without members has no counterpart; avatar and presence then stay
        // empty, while the title still supplies an initial.
        if (const std::optional<ConversationMember> other = conversationlist::counterpart(summary, ownId)) {
            row.avatarUrl = other->avatarUrl.value_or(QString());
            row.presence = normalizedPresence(other->status);
        }
        row.initial = row.title.left(1).toUpper();
    }
    // Takes the whole last message, not the shortened preview, so a search also finds words past
    // the cut. As part of Row's equality it also makes a change in that hidden text count as a
    // changed row.
    row.searchText =
        row.title + QLatin1Char(' ') + (summary.lastMessage ? summary.lastMessage->content : QString());
    return row;
}

bool ConversationInbox::listed(const Row& row, const ConversationSummary& summary) const
{
    if (m_filter != QLatin1String("all") && m_filter != summary.type)
        return false;
    const QString needle = m_search.trimmed();
    if (needle.isEmpty())
        return true;
    // Both sides are lowered by the same locale so that they stay comparable. The title and the
    // message form one string, so a match may span the two.
    return m_locale.toLower(row.searchText).contains(m_locale.toLower(needle));
}

void ConversationInbox::rebuild()
{
    const QList<ConversationSummary> ordered =
        conversationlist::ordered(m_deps.conversations.summaries().values());
    QList<Row> rows;
    rows.reserve(ordered.size());
    for (const ConversationSummary& summary : ordered) {
        Row row = readRow(summary);
        if (listed(row, summary))
            rows.append(std::move(row));
    }
    // Counted before filtering, so totalCount and the subtitle ignore the filter and the search.
    const int total = int(ordered.size());
    // A conversation with new activity moves to the top and a new one arrives there: both are one
    // row moved or inserted, so the view keeps the rest of its rows.
    const qsizetype before = m_rows.size();
    // On success applyOneStep has lined up the ids, though not the contents. Either way m_rows and
    // rows now have equal length and the same id at each position, which the loop below relies on
    // when it compares by index.
    if (!applyOneStep(rows)) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // The rows that read differently now, wherever they stand.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!(m_rows.at(i) == rows.at(i))) {
            m_rows[i] = rows.at(i);
            emit dataChanged(index(i), index(i));
        }
    }
    // The two counts can change separately: a new conversation hidden by the filter raises the
    // total and leaves the row count alone.
    const bool countMoved = before != m_rows.size() || total != m_total;
    m_total = total;
    if (countMoved)
        emit countChanged();
}

// Compares ids alone and leaves changed contents to rebuild. Removals, and changes of more than
// one step, return false and lead to a model reset.
bool ConversationInbox::applyOneStep(const QList<Row>& rows)
{
    const auto sameId = [](const Row& a, const Row& b) { return a.id == b.id; };
    const qsizetype n = rows.size();
    if (n == m_rows.size()) {
        qsizetype first = 0;
        while (first < n && rows.at(first).id == m_rows.at(first).id)
            ++first;
        if (first == n)
            return true;
        qsizetype last = n - 1;
        // Needs no lower bound: the rows at first are known to differ, so the search stops there
        // at the latest.
        while (rows.at(last).id == m_rows.at(last).id)
            --last;
        // Moved up: the old row `last` is now at `first`, the rows between one lower.
        if (rows.at(first).id == m_rows.at(last).id &&
            std::equal(m_rows.begin() + first, m_rows.begin() + last, rows.begin() + first + 1, sameId)) {
            // Old A B C D and new C A B D give first 0 and last 2: C goes from 2 to 0, and A B is
            // found one place lower.
            beginMoveRows({}, int(last), int(last), {}, int(first));
            m_rows.move(last, first);
            endMoveRows();
            return true;
        }
        // Moved down: the old row `first` is now at `last`.
        if (rows.at(last).id == m_rows.at(first).id &&
            std::equal(m_rows.begin() + first + 1, m_rows.begin() + last + 1, rows.begin() + first, sameId)) {
            // Old A B C D and new B C A D give first 0 and last 2. Qt wants the row before which A
            // lands, counted before the move, hence 3; QList::move takes the final position, 2.
            beginMoveRows({}, int(first), int(first), {}, int(last + 1));
            m_rows.move(first, last);
            endMoveRows();
            return true;
        }
        return false;
    }
    if (n == m_rows.size() + 1) {
        qsizetype at = 0;
        while (at < m_rows.size() && rows.at(at).id == m_rows.at(at).id)
            ++at;
        // The old rows from the gap on must follow the new one unchanged. For a row added at the
        // end this range is empty and the check passes.
        if (!std::equal(m_rows.begin() + at, m_rows.end(), rows.begin() + at + 1, sameId))
            return false;
        beginInsertRows({}, int(at), int(at));
        m_rows.insert(at, rows.at(at));
        endInsertRows();
        return true;
    }
    return false;
}

void ConversationInbox::updateSelection()
{
    const QString selected = m_deps.workspace.selectedConversationId().value_or(QString());
    // A selected conversation outranks a draft contact, so a draft counts just while no
    // conversation is selected.
    const bool hasDraft = m_deps.workspace.selectedDirectContact().has_value() && selected.isEmpty();
    // With a draft the method carries on even if nothing seems changed: the contact itself may be
    // another one, and draft() reads it afresh.
    if (selected == m_selectedId && hasDraft == m_hasDraft && !hasDraft)
        return;
    // The new id is stored before the signals, because views answer them by calling data, which
    // compares against m_selectedId.
    const QString previous = std::exchange(m_selectedId, selected);
    m_hasDraft = hasDraft;
    for (const QString& id : {previous, selected}) {
        // An empty id, or a conversation hidden by the filter, has no row and is skipped.
        if (const int row = indexOf(id); row >= 0)
            emit dataChanged(index(row), index(row), {SelectedRole});
    }
    emit selectionChanged();
}

QString ConversationInbox::subtitle() const
{
    if (m_total == 0)
        return m_deps.localizer.translate(QStringLiteral("social.inbox.emptySubtitle"));
    // Call participants join the count once conversation calls exist.
    return m_deps.localizer.translate(
        QStringLiteral("social.inbox.subtitle"),
        {{QStringLiteral("count"), m_total}, {QStringLiteral("activeCount"), 0}});
}

void ConversationInbox::setFilter(const QString& filter)
{
    // An unknown filter value is ignored and the current one stays.
    if (filter == m_filter || (filter != QLatin1String("all") && filter != QLatin1String("direct") &&
                               filter != QLatin1String("group")))
        return;
    m_filter = filter;
    emit filterChanged();
    rebuild();
}

void ConversationInbox::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    // Kept as typed, spaces included, so the bound text field is not altered; listed trims it for
    // matching.
    m_search = search;
    emit filterChanged();
    rebuild();
}

QVariantMap ConversationInbox::draft() const
{
    if (!m_hasDraft)
        return {};
    // Read from the workspace at call time; fields missing from the contact come out as empty
    // strings.
    const QJsonObject contact = m_deps.workspace.selectedDirectContact().value_or(QJsonObject());
    const QString name = contact.value(QLatin1StringView("displayName")).toString();
    return {{QStringLiteral("displayName"), name},
            {QStringLiteral("username"), contact.value(QLatin1StringView("username")).toString()},
            {QStringLiteral("avatarUrl"), contact.value(QLatin1StringView("avatarUrl")).toString()},
            {QStringLiteral("sharedServerLabel"),
             contact.value(QLatin1StringView("sharedServerLabel")).toString()},
            {QStringLiteral("initial"), name.left(1).toUpper()}};
}

void ConversationInbox::select(const QString& conversationId)
{
    // An empty id is ignored, so this cannot clear the selection. m_selectedId is left to
    // updateSelection.
    if (!conversationId.isEmpty())
        m_deps.workspace.setSelectedConversationId(conversationId);
}

int ConversationInbox::indexOf(const QString& conversationId) const
{
    if (conversationId.isEmpty())
        return -1;
    // Searches the filtered rows, so -1 can also mean that the conversation exists but is not
    // shown.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == conversationId)
            return i;
    }
    return -1;
}

} // namespace nivola::client
