#pragma once

#include "client/community/ChannelLayout.h"

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nivola::client {

class ApiClient;
class Localizer;
class Scheduler;
class ServerService;
class ServerStore;
class SessionStore;
class ToastStore;

// What the channel sidebar does with channels and categories: moving them (one layout request
// for the whole server), creating, editing and deleting them, the user's notification level and
// mute per channel, and the permission answers its menus and drags depend on.
class ChannelActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A layout request is on its way; drags are refused meanwhile.
    Q_PROPERTY(bool reorderRunning READ reorderRunning NOTIFY reorderRunningChanged)
    // For the active server: {canCreate, canEdit, canDelete, canManageOrder}.
    Q_PROPERTY(QVariantMap permissions READ permissions NOTIFY permissionsChanged)
public:
    struct Dependencies
    {
        ApiClient& api;
        ServerStore& servers;
        SessionStore& session;
        ServerService& serverService;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
    };

    // How a move ended.
    enum class MoveResult {
        Unchanged, // nothing to do (impossible, no visible change, refused locally): nothing sent
        Saved,     // the service stored the new layout
        Refused,   // the service refused it: the server was reloaded
    };

    ChannelActions(Dependencies dependencies, QObject* parent);
    ~ChannelActions() override;
    static ChannelActions* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool reorderRunning() const { return m_reorderRunning; }
    [[nodiscard]] QVariantMap permissions() const;

    // Server-wide checks (the owner passes each); false for an unknown server.
    [[nodiscard]] bool canCreate(const QString& serverId) const;
    [[nodiscard]] bool canEdit(const QString& serverId) const;
    [[nodiscard]] bool canDelete(const QString& serverId) const;
    [[nodiscard]] bool canManageOrder(const QString& serverId) const;

    // Writes the layout into the store at once and stores it with the service; true when the
    // service took it. On a refusal: a toast and a reload of the server.
    QCoro::Task<bool> applyLayout(QString serverId, ChannelLayout layout);
    // Moves one item to `target`; sends one layout request only when the visible order changes.
    QCoro::Task<MoveResult> moveItem(QString serverId, LayoutItem item, LayoutTarget target);

    // Creates the item, then moves it to `target` (none: the end of the top level). False when
    // the creation failed (a toast says so and the dialog stays open).
    QCoro::Task<bool> createCategory(QString serverId, QString name, std::optional<LayoutTarget> target);
    // `type` "text" or "voice"; `topic` is trimmed and sent as null when empty.
    QCoro::Task<bool> createChannel(QString serverId, QString name, QString type, QString topic,
                                    std::optional<LayoutTarget> target);
    QCoro::Task<bool> updateCategory(QString serverId, QString categoryId, QString name);
    // `slowmodeSeconds` only for text channels.
    QCoro::Task<bool> updateChannel(QString serverId, QString channelId, QString name, QString topic,
                                    std::optional<qint64> slowmodeSeconds);
    QCoro::Task<bool> deleteCategory(QString serverId, QString categoryId);
    QCoro::Task<bool> deleteChannel(QString serverId, QString channelId);
    QCoro::Task<bool> setNotificationLevel(QString channelId, QString level);
    // `choice`: a mute choice key (m15, h1, h8, d1, forever, clear).
    QCoro::Task<bool> setMute(QString channelId, QString choice);

    // From the views, on the active server. `target`: {categoryId: text or null, index}.
    Q_INVOKABLE void moveItem(const QString& kind, const QString& id, const QVariantMap& target);
    Q_INVOKABLE void changeNotificationLevel(const QString& channelId, const QString& level)
    {
        setNotificationLevel(channelId, level);
    }
    Q_INVOKABLE void muteChannel(const QString& channelId, const QString& choice)
    {
        setMute(channelId, choice);
    }

    // A drag may start: the user manages the order of the active server and no reorder runs.
    Q_INVOKABLE bool canDrag() const;
    // The context menu of a channel: {opens, canEdit, canDelete}.
    Q_INVOKABLE QVariantMap channelMenu(const QString& channelId) const;
    // The context menu of a category: {opens, canCreate, canEdit, canDelete}.
    Q_INVOKABLE QVariantMap categoryMenu(const QString& categoryId) const;
    // The menus' entries: [{level, labelKey}] and [{key, labelKey}].
    Q_INVOKABLE QVariantList notificationLevelEntries() const;
    Q_INVOKABLE QVariantList muteEntries() const;

    // Where a menu opens: its top-left corner at the pointer, moved left or up so that it stays
    // `rightMargin` from the right and `bottomMargin` from the bottom of the window.
    [[nodiscard]] static QPointF menuPosition(QPointF pointer, qreal windowWidth, qreal windowHeight,
                                              qreal rightMargin, qreal bottomMargin);
    Q_INVOKABLE QPointF placeMenu(qreal x, qreal y, qreal windowWidth, qreal windowHeight, qreal rightMargin,
                                  qreal bottomMargin) const
    {
        return menuPosition({x, y}, windowWidth, windowHeight, rightMargin, bottomMargin);
    }

signals:
    void reorderRunningChanged();
    void permissionsChanged();

private:
    [[nodiscard]] QString userId() const;
    [[nodiscard]] QString locale() const;
    [[nodiscard]] bool hasServer(const QString& serverId, QLatin1StringView permission) const;
    void setReorderRunning(bool running);
    void reassertLayout(const QString& serverId, const ChannelLayout& layout);
    QCoro::Task<> reload(QString serverId);
    // Moves a freshly created item into place, or reloads the server when it cannot be placed.
    QCoro::Task<> place(QString serverId, LayoutItem item, LayoutTarget target);
    void toastError(const QString& key);

    Dependencies m_deps;
    bool m_reorderRunning = false;
    int m_reorders = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
