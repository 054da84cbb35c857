#include "KeyedListModel.h"

#include <QSet>

namespace nivola::client {

namespace {
const QString kId = QStringLiteral("id");
}

KeyedListModel::KeyedListModel(QByteArrayList roleNames, QObject* parent)
    : QAbstractListModel(parent), m_roleNames(std::move(roleNames))
{
    if (!m_roleNames.contains("id"))
        m_roleNames.prepend("id");
}

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    const int roleIndex = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || roleIndex < 0 || roleIndex >= m_roleNames.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromLatin1(m_roleNames.at(roleIndex)));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roleNames.size(); ++i)
        names.insert(Qt::UserRole + i, m_roleNames.at(i));
    return names;
}

int KeyedListModel::indexOfId(const QVariant& id, int from) const
{
    for (int i = from; i < m_rows.size(); ++i) {
        if (m_rows.at(i).value(kId) == id)
            return i;
    }
    return -1;
}

void KeyedListModel::setRows(const QList<QVariantMap>& rows)
{
    const int before = static_cast<int>(m_rows.size());

    QSet<QString> wanted;
    for (const QVariantMap& row : rows)
        wanted.insert(row.value(kId).toString());
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_rows.at(i).value(kId).toString())) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }

    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap& row = rows.at(i);
        const QVariant id = row.value(kId);
        if (i < m_rows.size() && m_rows.at(i).value(kId) == id) {
            if (m_rows.at(i) != row) {
                m_rows[i] = row;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        const int existing = indexOfId(id, i + 1);
        if (existing >= 0) {
            beginMoveRows({}, existing, existing, {}, i);
            m_rows.move(existing, i);
            endMoveRows();
            if (m_rows.at(i) != row) {
                m_rows[i] = row;
                emit dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, row);
            endInsertRows();
        }
    }

    if (m_rows.size() != before)
        emit countChanged();
}

} // namespace nivola::client
