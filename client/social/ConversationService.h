#pragma once

#include "ConversationList.h"
#include "client/core/api/ApiResult.h"
#include "client/core/records/ConversationSummary.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nivola::client {

class ApiClient;
class ConversationStore;
class Localizer;
class SessionStore;
class ToastStore;
class WorkspaceStore;

// The operations on conversations: loading the list, reading one again after its update event,
// opening one, starting direct conversations and groups, adding members, renaming and sending.
// It also keeps the social workspace's selection in line with the list (the default selection)
// and, while the social workspace is shown, makes the selected conversation the active one.
class ConversationService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    struct Dependencies
    {
        ApiClient& api;
        ConversationStore& conversations;
        WorkspaceStore& workspace;
        SessionStore& session;
        ToastStore& toasts;
        Localizer& localizer;
    };

    explicit ConversationService(Dependencies dependencies, QObject* parent = nullptr);
    ~ConversationService() override;
    static ConversationService* create(QQmlEngine* engine, QJSEngine*);

    // The list has been answered (or has failed) since the last sign-in.
    [[nodiscard]] bool listLoaded() const { return m_listLoaded; }
    // The summaries newest activity first.
    [[nodiscard]] QList<ConversationSummary> orderedSummaries() const;
    // The inbox title of a known conversation; empty for an unknown one.
    [[nodiscard]] QString title(const QString& conversationId) const;

    // Replaces the list; a failed load leaves an empty one, silently.
    QCoro::Task<> loadList();
    // Reads one summary again with the stored token; a failed reading changes nothing.
    QCoro::Task<> refreshConversation(QString conversationId);
    // From the notification centre: selected at once, a failed reading is silent. From a system
    // notification: selected only once read, a failure is a toast.
    QCoro::Task<> openConversation(QString conversationId, bool fromSystemNotification = false);
    // Opens (making it when needed) the direct conversation with a user and selects it.
    QCoro::Task<std::optional<ConversationSummary>> openDirectConversation(QString userId);
    // From a message author's menu: the direct conversation is made at once when none is known.
    Q_INVOKABLE void openDirectWith(const QString& userId);
    // From a member list: a known direct conversation is selected, else the contact
    // ({userId, username, displayName, avatarUrl, directConversationId?}) becomes the draft whose
    // first message makes the conversation.
    Q_INVOKABLE void openDirectMessage(const QVariantMap& contact);
    // The direct conversation with a user among those loaded; empty when there is none.
    [[nodiscard]] QString directConversationWith(const QString& userId) const;
    QCoro::Task<std::optional<ConversationSummary>> createGroup(QStringList memberUserIds, QString name);
    // For a direct conversation the answer is a new group, which is selected.
    QCoro::Task<std::optional<ConversationSummary>> addMembers(QString conversationId, QStringList userIds,
                                                               QString name = {});
    QCoro::Task<std::optional<ConversationSummary>> renameGroup(QString conversationId, QString name);
    // The created message goes into the conversation's list at once; the hub's copy is then
    // recognised by its id. The caller shows a failure where the text was written.
    QCoro::Task<ApiResult> sendMessage(QString conversationId, QString content);

signals:
    void listLoadedChanged();

private:
    void applyDefaultSelection();
    void selectInFriends(const QString& conversationId);
    // The summary an operation answered, kept in the store; on failure a toast with `failureKey`'s
    // text (nothing once the session has ended) and no summary.
    std::optional<ConversationSummary> acceptSummary(const ApiResult& result, const QString& failureKey);
    [[nodiscard]] QString ownUserId() const;
    // Keeps a summary read after the list was asked for, so the list's older copy loses to it.
    void upsertNewer(const ConversationSummary& summary);

    Dependencies m_deps;
    bool m_listLoaded = false;
    int m_listRequests = 0;
    QSet<QString> m_readDuringList;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
