#pragma once

#include "client/community/MemberGrouping.h"
#include "client/core/stores/KeyedListModel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <optional>

namespace nivola::client {

class HubStatusStore;
class Localizer;
class PresencePreferenceStore;
class ServerStore;
class SessionStore;
class SettingsStore;

// The member list of one server: group headers and member rows from the loaded member
// directory, at most `renderedCount` members of them.
//
// Roles: key ("group:role:<id>", "group:online", "group:offline" or "member:<userId>"), kind
// ("header" or "member"); headers: title, count (-1 until the whole directory is loaded),
// label (the title, with " — " and the count once it is known); members: userId, name (shown
// name), initial, avatarUrl (empty without one), status (as shown), roleColor (empty for the
// default colour), isBot, statusKey (catalogue key of the status line).
class MemberListModel : public KeyedListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The server shown; empty follows the active server.
    Q_PROPERTY(QString serverId READ serverId WRITE setServerId NOTIFY serverIdChanged)
    // Members loaded (each once), and how many of them are rendered.
    Q_PROPERTY(int loadedCount READ loadedCount NOTIFY pagingChanged)
    Q_PROPERTY(int renderedCount READ renderedCount NOTIFY pagingChanged)
    // "Show more people": loaded members wait to be rendered.
    Q_PROPERTY(bool canShowMore READ canShowMore NOTIFY pagingChanged)
    // "Load more people": everything loaded is rendered, the directory has a further page and
    // none is loading. The item-model fetchMore protocol is left alone on purpose: views and
    // model checkers call it whenever they like, and pages must follow the list's own rules.
    Q_PROPERTY(bool canFetchMore READ canFetchMorePages NOTIFY pagingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY pagingChanged)
public:
    static constexpr int kFirstRendered = 120;
    static constexpr int kRenderStep = 80;
    // Automatic fetching: within this distance of the bottom, or when the content does not
    // overflow the viewport by at least kMinimumOverflow.
    static constexpr qreal kAutoFetchDistance = 240;
    static constexpr qreal kMinimumOverflow = 48;

    enum Value {
        Kind,
        Title,
        Count,
        Label,
        UserId,
        Name,
        Initial,
        AvatarUrl,
        Status,
        RoleColor,
        IsBot,
        StatusKey
    };

    explicit MemberListModel(QObject* parent = nullptr);

    // For tests and for models not created by QML; QML-created models find them on their engine.
    void setServices(ServerStore* servers, Localizer* localizer = nullptr, SettingsStore* settings = nullptr);
    // Where the signed-in user's own status comes from; without them the record's status shows.
    void setPresenceSources(SessionStore* session, HubStatusStore* hub, PresencePreferenceStore* preference);
    // The signed-in user and the status to show for them.
    void setOwnStatus(const std::optional<OwnStatus>& own);

    [[nodiscard]] QString serverId() const { return m_serverId; }
    void setServerId(const QString& serverId);
    [[nodiscard]] QString shownServerId() const;

    [[nodiscard]] int loadedCount() const { return m_loadedCount; }
    [[nodiscard]] int renderedCount() const { return std::min(m_renderLimit, m_loadedCount); }
    [[nodiscard]] bool canShowMore() const { return m_loadedCount > m_renderLimit; }
    [[nodiscard]] bool canFetchMorePages() const;
    [[nodiscard]] bool loading() const;

    // Whether a list scrolled to `contentY` with this content and viewport height is close
    // enough to its end to fetch the next page by itself.
    [[nodiscard]] static bool nearEnd(qreal contentY, qreal contentHeight, qreal viewportHeight);

    // Renders kRenderStep more of the loaded members.
    Q_INVOKABLE void showMore();
    // Asks for the next directory page when one may be fetched.
    Q_INVOKABLE void fetchNextPage();
    // The view reports its scrolling; close to the end this fetches the next page.
    Q_INVOKABLE void viewportChanged(qreal contentY, qreal contentHeight, qreal viewportHeight);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void serverIdChanged();
    void pagingChanged();
    // The next page of the shown server's directory should be fetched.
    void fetchMoreRequested();

private:
    void rebuild();
    void updateOwnStatus();
    [[nodiscard]] QString locale() const;
    [[nodiscard]] bool locallyMuted(const QString& userId) const;

    QPointer<ServerStore> m_servers;
    QPointer<Localizer> m_localizer;
    QPointer<SettingsStore> m_settings;
    QPointer<SessionStore> m_session;
    QPointer<HubStatusStore> m_hub;
    QPointer<PresencePreferenceStore> m_preference;
    QList<QMetaObject::Connection> m_connections;
    QList<QMetaObject::Connection> m_presenceConnections;
    std::optional<OwnStatus> m_own;
    QString m_serverId;
    QString m_renderedServerId;
    int m_renderLimit = kFirstRendered;
    int m_lastRenderLimit = kFirstRendered;
    int m_loadedCount = 0;
    bool m_canFetch = false;
    bool m_loading = false;
};

} // namespace nivola::client
