#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

namespace nivola::client {

// A list model fed whole lists of keyed rows that updates itself by key: rows that went away
// are removed, new ones inserted, changed ones reported as changed, and rows that changed
// places are moved, as few of them as possible (a member going offline is one move, not one
// move for every row it passes). Never a reset, so views keep their state and long lists stay
// smooth.
class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    struct Row
    {
        QString key;
        QVariantList values; // one per value role, in the order of the role names

        bool operator==(const Row&) const = default;
    };

    // The role "key" comes first (Qt::UserRole); the value roles follow in this order.
    explicit KeyedListModel(QByteArrayList valueRoleNames, QObject* parent = nullptr);

    // A key listed twice keeps its first row.
    void setRows(QList<Row> rows);
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    // The row with that key, or -1.
    [[nodiscard]] Q_INVOKABLE int indexOfKey(const QString& key) const;
    // One row as a map of role name to value, for views and tests; empty out of range.
    Q_INVOKABLE QVariantMap get(int row) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QByteArrayList m_valueRoleNames;
    QList<Row> m_rows;
};

} // namespace nivola::client
