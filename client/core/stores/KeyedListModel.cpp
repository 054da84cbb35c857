/*
 * Turns a whole new list of keyed rows into the removals, moves, insertions and value changes that
 * lead there from the current rows. setRows runs these four steps in a fixed order, since each
 * relies on the row positions the one before it left. longestIncreasingRun picks the rows that can
 * stay put while the others move. Each structural change to m_rows sits between its begin and end
 * call, as Qt's model contract demands.
 */
#include "KeyedListModel.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace nivola::client {

namespace {

// The indices of one longest strictly increasing subsequence of `values` (patience sorting).
QList<qsizetype> longestIncreasingRun(const QList<qsizetype>& values)
{
    QList<qsizetype> tails; // index into values of the smallest tail of each length
    QList<qsizetype> previous(values.size(), -1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Finds the first tail whose value is not smaller than this one; its position is the
        // length of the longest run this value can extend. Taking the first tail not smaller,
        // rather than the first larger, keeps the run strictly increasing.
        const auto it =
            std::lower_bound(tails.begin(), tails.end(), values.at(i),
                             [&](qsizetype tail, qsizetype value) { return values.at(tail) < value; });
        const qsizetype length = it - tails.begin();
        if (length > 0)
            previous[i] = tails.at(length - 1);
        if (it == tails.end())
            tails.append(i);
        else
            *it = i;
    }
    QList<qsizetype> run(tails.size());
    // Walks back from the end of the longest run through the predecessors, filling `run` from its
    // last slot. For {3, 0, 1, 2} it yields the indices 1, 2, 3. An empty input starts at -1 and
    // skips the loop.
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(), k = tails.size() - 1; i >= 0;
         i = previous.at(i), --k)
        run[k] = i;
    return run;
}

} // namespace

KeyedListModel::KeyedListModel(QByteArrayList valueRoleNames, QObject* parent)
    : QAbstractListModel(parent), m_valueRoleNames(std::move(valueRoleNames))
{}

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == Qt::UserRole || role == Qt::DisplayRole)
        return row.key;
    // Value roles start one after Qt::UserRole, so Qt::UserRole + 1 is value 0. The bounds check
    // also covers a row that carries fewer values than there are roles.
    const qsizetype value = role - Qt::UserRole - 1;
    return value >= 0 && value < row.values.size() ? row.values.at(value) : QVariant();
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names{{Qt::UserRole, QByteArrayLiteral("key")}};
    for (qsizetype i = 0; i < m_valueRoleNames.size(); ++i)
        names.insert(Qt::UserRole + 1 + int(i), m_valueRoleNames.at(i));
    return names;
}

int KeyedListModel::indexOfKey(const QString& key) const
{
    // A linear scan with no cached index, because the moves in setRows shift positions between
    // lookups.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key)
            return int(i);
    }
    return -1;
}

QVariantMap KeyedListModel::get(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    QVariantMap map{{QStringLiteral("key"), m_rows.at(row).key}};
    for (qsizetype i = 0; i < m_valueRoleNames.size(); ++i)
        map.insert(QString::fromLatin1(m_valueRoleNames.at(i)), m_rows.at(row).values.value(i));
    return map;
}

void KeyedListModel::setRows(QList<Row> rows)
{
    const qsizetype before = m_rows.size();

    QHash<QString, qsizetype> wanted;
    wanted.reserve(rows.size());
    // Drops later duplicates and maps each key to its index in the shortened list: A, B, A, C
    // becomes A 0, B 1, C 2. `i` stays put after a removal because the next row has slid into its
    // place.
    for (qsizetype i = 0; i < rows.size();) {
        if (wanted.contains(rows.at(i).key)) {
            rows.removeAt(i);
            continue;
        }
        wanted.insert(rows.at(i).key, i);
        ++i;
    }

    // 1. Remove what went away, a run of neighbours at a time.
    for (qsizetype last = m_rows.size() - 1; last >= 0;) {
        if (wanted.contains(m_rows.at(last).key)) {
            --last;
            continue;
        }
        // Working from the end leaves the indices of the rows still to be checked untouched.
        qsizetype first = last;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // 2. Keep the longest run of rows already in the wanted order; move every other row once,
    // in the wanted order, to just before the next kept row.
    QSet<QString> present;
    QList<qsizetype> wantedIndices;
    present.reserve(m_rows.size());
    wantedIndices.reserve(m_rows.size());
    for (const Row& row : std::as_const(m_rows)) {
        present.insert(row.key);
        // Every remaining key is in `wanted` after step 1. From A, B, C, D to B, C, D, A this
        // gives 3, 0, 1, 2, so B, C and D are kept and only A moves.
        wantedIndices.append(wanted.value(row.key));
    }
    QSet<QString> kept;
    for (qsizetype index : longestIncreasingRun(wantedIndices))
        kept.insert(m_rows.at(index).key);
    if (kept.size() < m_rows.size()) {
        // Filled from the back, so each row takes over its successor's answer unless that
        // successor is kept itself; -1 means no kept row follows and the row goes to the end.
        QList<qsizetype> nextKept(rows.size(), -1); // the next kept row of the wanted list
        for (qsizetype i = rows.size() - 2; i >= 0; --i)
            nextKept[i] = kept.contains(rows.at(i + 1).key) ? i + 1 : nextKept.at(i + 1);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QString& key = rows.at(i).key;
            if (!present.contains(key) || kept.contains(key))
                continue;
            const int from = indexOfKey(key);
            // Both positions are looked up anew because earlier moves shifted them. Rows sharing
            // an anchor land directly before it one after another, which leaves them in the wanted
            // order.
            const int to = nextKept.at(i) < 0 ? count() : indexOfKey(rows.at(nextKept.at(i)).key);
            // The row already sits there; beginMoveRows refuses both of these destinations.
            if (to == from || to == from + 1)
                continue;
            beginMoveRows({}, from, from, {}, to);
            // beginMoveRows counts the destination before the row is taken out, QList::move after
            // it, hence the minus one when moving down. In the example A goes from 0 to 4 for Qt
            // and to 3 for the list.
            m_rows.move(from, to > from ? to - 1 : to);
            endMoveRows();
        }
    }

    // 3. Insert the new rows, a run of neighbours at a time; everything before them is in place.
    for (qsizetype first = 0; first < rows.size();) {
        if (present.contains(rows.at(first).key)) {
            ++first;
            continue;
        }
        qsizetype last = first;
        while (last + 1 < rows.size() && !present.contains(rows.at(last + 1).key))
            ++last;
        beginInsertRows({}, int(first), int(last));
        for (qsizetype i = first; i <= last; ++i)
            m_rows.insert(i, rows.at(i));
        endInsertRows();
        first = last + 1;
    }

    // 4. Report changed values, a run of neighbours at a time.
    Q_ASSERT(m_rows.size() == rows.size());
    for (qsizetype first = 0; first < rows.size();) {
        // Both lists now have the same keys in the same order, so a difference can only be in the
        // values; freshly inserted rows compare equal.
        if (m_rows.at(first) == rows.at(first)) {
            ++first;
            continue;
        }
        qsizetype last = first;
        while (last + 1 < rows.size() && m_rows.at(last + 1) != rows.at(last + 1))
            ++last;
        for (qsizetype i = first; i <= last; ++i)
            m_rows[i] = rows.at(i);
        emit dataChanged(index(int(first)), index(int(last)));
        first = last + 1;
    }

    // Compares only the sizes before and after: one row removed and one inserted emits nothing.
    if (m_rows.size() != before)
        emit countChanged();
}

} // namespace nivola::client
