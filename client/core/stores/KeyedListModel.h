#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantMap>

namespace nivola::client {

// A list model for views, fed whole lists of rows (maps with an "id") and updating itself by
// id: rows that went away are removed, new ones inserted, moved ones moved and changed ones
// reported as changed. Views keep their state and long lists stay smooth.
class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // Each role name is a key of the row maps; "id" is always one.
    explicit KeyedListModel(QByteArrayList roleNames, QObject* parent = nullptr);

    void setRows(const QList<QVariantMap>& rows);
    [[nodiscard]] const QList<QVariantMap>& rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    [[nodiscard]] int indexOfId(const QVariant& id, int from) const;

    QByteArrayList m_roleNames;
    QList<QVariantMap> m_rows;
};

} // namespace nivola::client
