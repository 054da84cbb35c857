#pragma once

#include "client/core/stores/KeyedListModel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QSet>

namespace nivola::client {

class Localizer;
class ServerStore;

// The channel tree of one server as a flat list in layout order: each category row followed
// by its channels (unless collapsed), top-level channels in between.
//
// Roles: key ("category:<id>" or "channel:<id>"), id, kind ("category", "text", "voice"; a
// channel of another kind keeps the kind it was sent with), name, symbol ("≡", "#", "◉"),
// depth (1 for a channel inside a category, else 0), categoryId (empty at the top level),
// index (place in its list: the top level, or the category's channels), channelCount (of a
// category), collapsed (a category's channels are hidden), selected (the active channel).
class ChannelTreeModel : public KeyedListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The server shown; empty follows the active server.
    Q_PROPERTY(QString serverId READ serverId WRITE setServerId NOTIFY serverIdChanged)
    // Counts rebuilds, so bindings over the neighbours of a row (its drop slots) follow moves.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    enum Value { Id, Kind, Name, Symbol, Depth, CategoryId, Index, ChannelCount, Collapsed, Selected };

    explicit ChannelTreeModel(QObject* parent = nullptr);

    // For tests and for models not created by QML; QML-created models find them on their engine.
    void setServices(ServerStore* servers, Localizer* localizer = nullptr);

    [[nodiscard]] QString serverId() const { return m_serverId; }
    void setServerId(const QString& serverId);
    // The server whose tree is shown: the set one, else the active one.
    [[nodiscard]] QString shownServerId() const;

    // Collapsed categories stay collapsed while this model lives, across servers.
    Q_INVOKABLE void toggleCategory(const QString& categoryId);
    Q_INVOKABLE bool isCollapsed(const QString& categoryId) const { return m_collapsed.contains(categoryId); }

    // Where dropping an item of `draggedKind` ("category" or a channel kind) over the row would
    // put it: {categoryId: text or null, index}; an empty map when it cannot go there. A channel
    // row means the place before it; a category row the end of that category.
    Q_INVOKABLE QVariantMap dropTargetForRow(int row, const QString& draggedKind) const;
    // The same for the gap at `index` of the top level (categoryId empty) or of a category.
    Q_INVOKABLE QVariantMap dropTargetForSlot(const QString& categoryId, int index,
                                              const QString& draggedKind) const;

    // The drop slots drawn around rows, each {categoryId: text or null, index}: the gap above a
    // row (the place of the row itself in its list), and the gaps below it that no later row
    // opens: the end of its category after a category's last channel, and the end of the top
    // level after the last row.
    Q_INVOKABLE QVariantMap slotBefore(int row) const;
    Q_INVOKABLE QVariantList slotsAfter(int row) const;
    [[nodiscard]] int revision() const { return m_revision; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void serverIdChanged();
    void revisionChanged();

private:
    void rebuild();
    [[nodiscard]] QString locale() const;

    QPointer<ServerStore> m_servers;
    QPointer<Localizer> m_localizer;
    QString m_serverId;
    QSet<QString> m_collapsed;
    int m_revision = 0;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace nivola::client
