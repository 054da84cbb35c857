#pragma once

#include "client/core/records/ChannelInfo.h"
#include "client/core/stores/KeyedListModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nivola::client {

class ApiClient;
class ChatHubConnection;
class Localizer;
class NotificationCenterStore;
class ReadStateStore;
class ServerStore;
class SessionStore;
class ToastStore;
class WorkspaceStore;

// Servers as the workspace uses them: the start after sign-in, opening a server and loading
// everything about it, the rail's list, selecting channels, and creating, joining, leaving and
// deleting servers.
class ServerService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The workspace start is running (the page shows its loading card meanwhile).
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    // The rail's servers: id, name, initials, iconUrl.
    Q_PROPERTY(QAbstractListModel* rail READ rail CONSTANT)
    // The active server as the page shows it: id, name, initials, iconUrl, backgroundUrl, isOwner;
    // empty without one.
    Q_PROPERTY(QVariantMap activeServer READ activeServer NOTIFY viewChanged)
    // What the centre shows: "waiting", "text" or "voice", for `centreChannel` {id, name, topic,
    // memberCount (the server's full member list)}.
    Q_PROPERTY(QString centreKind READ centreKind NOTIFY viewChanged)
    Q_PROPERTY(QVariantMap centreChannel READ centreChannel NOTIFY viewChanged)
    // The topic of the first text channel that has one, or the default line.
    Q_PROPERTY(QString focusText READ focusText NOTIFY viewChanged)
    // The line under the centre channel's name: its own topic, else the default line (never
    // another channel's topic).
    Q_PROPERTY(QString centreSubtitle READ centreSubtitle NOTIFY viewChanged)
public:
    struct Dependencies
    {
        ApiClient& api;
        ServerStore& servers;
        WorkspaceStore& workspace;
        SessionStore& session;
        ChatHubConnection& hub;
        ToastStore& toasts;
        Localizer& localizer;
        ReadStateStore& readStates;
        NotificationCenterStore& notifications;
    };

    ServerService(Dependencies dependencies, QObject* parent);
    ~ServerService() override;
    static ServerService* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool starting() const { return m_starting; }
    [[nodiscard]] QAbstractListModel* rail() const { return m_rail; }
    [[nodiscard]] QVariantMap activeServer() const;
    [[nodiscard]] QString centreKind() const;
    [[nodiscard]] QVariantMap centreChannel() const;
    [[nodiscard]] QString focusText() const;
    [[nodiscard]] QString centreSubtitle() const;

    // Loads the server list and the notification centre, starts the hub and opens the first server.
    QCoro::Task<> startWorkspace();
    // Every part of a server in parallel; all or nothing. The server's channels, or nothing on failure.
    QCoro::Task<std::optional<QList<ChannelInfo>>> loadServerSnapshot(QString serverId);
    QCoro::Task<> refreshServerSnapshot(QString serverId);
    // Opens a server as the rail does; `channelId`, one of its known channels, is selected
    // instead of the first text channel.
    QCoro::Task<> openServer(QString serverId, QString channelId = {});
    // The next page of the member directory; failures clear the loading mark and say so.
    QCoro::Task<> fetchMoreMembers(QString serverId);

    // Nothing on success, otherwise the text to show in the dialog.
    QCoro::Task<std::optional<QString>> createServer(QString name);
    QCoro::Task<std::optional<QString>> joinByInvite(QString codeOrLink);
    // Deletes (owner) or leaves the server; false when the service refused (the toast says why).
    QCoro::Task<bool> removeServer(QString serverId, bool fromRail);

    // What of a server can be changed here ahead of the service.
    enum class LocalPart { Layout, Members };
    // That part of a server was changed here; a snapshot that was already on its way keeps the
    // local state of that part instead of its older one.
    void noteLocalChange(const QString& serverId, LocalPart part)
    {
        LocalChanges& changes = m_localChanges[serverId];
        ++(part == LocalPart::Layout ? changes.layout : changes.members);
    }

    // Forgets a server the user no longer belongs to (deleted, left elsewhere, banned).
    Q_INVOKABLE void dropServer(const QString& serverId);
    // What the user may do with a server from its menus: {canOpenSettings (the rail),
    // canOpenSettingsFromSidebar, isOwner}.
    Q_INVOKABLE QVariantMap serverActions(const QString& serverId) const;

    Q_INVOKABLE void open(const QString& serverId) { openServer(serverId); }
    Q_INVOKABLE void selectChannel(const QString& channelId);
    Q_INVOKABLE void showFriends();
    Q_INVOKABLE void loadMoreMembers(const QString& serverId) { fetchMoreMembers(serverId); }

signals:
    void startingChanged();
    void viewChanged();

private:
    void setStarting(bool starting);
    void refreshRail();
    [[nodiscard]] std::optional<ChannelInfo> centreChannelInfo() const;
    void repairSelection(const QList<ChannelInfo>& channels, bool replaceMissingActive);

    Dependencies m_deps;
    KeyedListModel* m_rail = nullptr;
    bool m_starting = false;
    struct LocalChanges
    {
        quint64 layout = 0;
        quint64 members = 0;
    };
    QHash<QString, LocalChanges> m_localChanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
