#pragma once

#include "client/core/api/ApiResult.h"
#include "client/core/stores/KeyedListModel.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nivola::signalr {
class HubConnection;
}

namespace nivola::client {

class ApiClient;
class ConversationService;
class ConversationStore;
class FriendsStore;
class Localizer;
class Scheduler;
class ServerStore;
class SessionStore;
class ToastStore;
class WorkspaceStore;

// Friends, requests and blocks: the overview's loading, the panel's search and actions with their
// toasts, the contacts other views take their people from, and the rows the friends panel shows.
class FriendsService : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Friends)
    QML_SINGLETON
    // The panel's rows: section headings, notes and people (see panelRow kinds below).
    Q_PROPERTY(KeyedListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchChanged)
    Q_PROPERTY(int friendCount READ friendCount NOTIFY countsChanged)
    Q_PROPERTY(int incomingCount READ incomingCount NOTIFY countsChanged)
    Q_PROPERTY(int outgoingCount READ outgoingCount NOTIFY countsChanged)
    Q_PROPERTY(int blockedCount READ blockedCount NOTIFY countsChanged)
    Q_PROPERTY(QString runningKey READ runningKey NOTIFY runningKeyChanged)
public:
    static constexpr int kSearchDelayMs = 240;
    static constexpr int kMinSearchLength = 2;

    struct Dependencies
    {
        ApiClient& api;
        FriendsStore& friends;
        ServerStore& servers;
        ConversationService& conversationService;
        ConversationStore& conversations;
        WorkspaceStore& workspace;
        SessionStore& session;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
    };

    FriendsService(Dependencies dependencies, QObject* parent);
    ~FriendsService() override;
    static FriendsService* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] KeyedListModel* rows() const { return m_rows; }
    [[nodiscard]] QString searchQuery() const;
    void setSearchQuery(const QString& query);
    [[nodiscard]] int friendCount() const;
    [[nodiscard]] int incomingCount() const;
    [[nodiscard]] int outgoingCount() const;
    [[nodiscard]] int blockedCount() const;
    [[nodiscard]] QString runningKey() const { return m_running; }

    // GET the overview and apply it; a failure applies five empty lists. Answers what was applied.
    QCoro::Task<QJsonObject> refreshFriendsOverview();
    // The reload after a hub event: a failed answer keeps the lists.
    QCoro::Task<> reloadOverview();

    // The panel's actions; each answers whether it succeeded.
    QCoro::Task<bool> sendRequest(QString userId);
    QCoro::Task<bool> acceptRequest(QString friendshipId);
    QCoro::Task<bool> rejectRequest(QString friendshipId);
    QCoro::Task<bool> cancelRequest(QString friendshipId);
    QCoro::Task<bool> removeFriend(QString userId);
    // Block or unblock from any view: reload, then "{name} blocked" / "{name} unblocked".
    QCoro::Task<bool> setUserBlocked(QString userId, QString displayName, bool blocked);
    Q_INVOKABLE void setBlocked(const QString& userId, const QString& displayName, bool blocked)
    {
        setUserBlocked(userId, displayName, blocked);
    }
    // Runs the action a panel button names ("send", "accept", "reject", "cancel", "remove",
    // "block", "unblock", "message") on a row's id.
    Q_INVOKABLE void act(const QString& action, const QString& key);
    // The row's person opens in the centre: the direct conversation, else a draft.
    Q_INVOKABLE void openPerson(const QString& userId);
    [[nodiscard]] Q_INVOKABLE bool isBlocked(const QString& userId) const;

    // Friends as contacts ({userId, username, displayName, avatarUrl, status,
    // directConversationId, friendsSince, isFriend, sharedServers, sharedServerLabel}), ordered by
    // presence (online, idle, dnd, offline) and then by display name in the language's collation.
    [[nodiscard]] QList<QJsonObject> contacts() const;
    // A contact for anyone: the friend's own when the person is a friend.
    [[nodiscard]] QJsonObject contactFor(const QJsonObject& person) const;
    // Fixed texts: none, one name, "A ve B", or "A, B +n".
    [[nodiscard]] static QString sharedServerLabel(const QStringList& serverNames);
    // Called whenever the contacts may have changed (friends, presence, shared servers).
    void setContactsChanged(std::function<void()> callback) { m_contactsChanged = std::move(callback); }

    // Presence words in the order friends are listed.
    [[nodiscard]] static int presenceRank(const QString& status);

signals:
    void searchChanged();
    void countsChanged();
    void runningKeyChanged();

private:
    // One panel action: the request, then the reload, the search again and the toast.
    struct PanelAction
    {
        QString key; // "send:<id>", "accept:<id>", …: the running action's button is busy
        std::function<QCoro::Task<ApiResult>()> call;
        QString failureKey;
        QString successKey;
        bool success = true; // a success toast, else an information one
        bool repeatSearch = false;
    };
    QCoro::Task<bool> runAction(PanelAction panelAction);
    void scheduleSearch(int delayMs);
    QCoro::Task<> runSearch(QString query);
    void repeatSearchNow();
    void scheduleRebuild();
    void rebuild();
    void invalidateShared();
    [[nodiscard]] const QHash<QString, QStringList>& sharedServers() const;
    [[nodiscard]] QVariantList personValues(const QJsonObject& person, const QLocale& locale,
                                            const QHash<QString, QString>& presenceLabels) const;
    [[nodiscard]] QJsonObject contactWith(const QJsonObject& person, const QCollator& collator) const;
    [[nodiscard]] QString ownUserId() const;
    [[nodiscard]] QString displayNameOf(const QString& userId) const;

    Dependencies m_deps;
    KeyedListModel* m_rows;
    QString m_running;
    quint64 m_searchGeneration = 0;
    QTimer m_rebuildTimer;
    QElapsedTimer m_sinceRebuild;
    mutable std::optional<QHash<QString, QStringList>> m_shared;
    std::function<void()> m_contactsChanged;
    bool m_contactsDirty = false;
    mutable std::optional<QList<QJsonObject>> m_contactsCache;
    struct ContactEntry
    {
        int rank;
        QCollatorSortKey key;
        QJsonObject contact;
    };
    mutable QHash<QString, std::shared_ptr<ContactEntry>> m_contactEntries;
    QHash<QString, size_t> m_memberSignatures;
    QHash<QString, QString> m_times;
    QString m_timesLocale;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The friendship events: the overview reloads, a removed friend goes at once, presence and
// profile changes reach the friends lists and (for presence) every server's members.
void registerFriendsHubHandlers(signalr::HubConnection& connection, FriendsService& service,
                                FriendsStore& friends, ServerStore& servers,
                                std::function<void(const QString&)> refreshConversation);

} // namespace nivola::client
