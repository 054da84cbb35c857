#pragma once

#include "client/core/records/ConversationSummary.h"
#include "client/messaging/MessageTimeline.h"

#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>

namespace nivola::client {

class ApiClient;
class ChatHubConnection;
class ConversationService;
class ConversationStore;
class HubStatusStore;
class Localizer;
class NotificationCenterStore;
class Scheduler;
class SessionStore;
class ToastStore;
class WorkspaceStore;

// The middle of the social workspace: which conversation it shows (the selection, else a draft
// contact's known conversation), how its header, summary strip and lead block read, what the
// current user may do there, and the conversation's timeline while a view is attached.
class ConversationCentre : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The view sets it while it is shown; detaching closes the conversation (and leaves its group).
    Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)
    Q_PROPERTY(MessageTimeline* timeline READ timeline CONSTANT)
    // The shown conversation; empty for a draft without one, or nothing selected.
    Q_PROPERTY(QString conversationId READ conversationId NOTIFY changed)
    // "empty" (nothing selected), "draft" (a contact without a conversation yet) or "conversation".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString kicker READ kicker NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    // "Last message: …", empty without a last message.
    Q_PROPERTY(QString lastMessageChip READ lastMessageChip NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    // [{label, status}]: the members (the owner marked), at most kMaxMemberPills; for a draft the
    // contact's shared-server label.
    Q_PROPERTY(QVariantList memberPills READ memberPills NOTIFY changed)
    // Members left out of the pills.
    Q_PROPERTY(int hiddenMembers READ hiddenMembers NOTIFY changed)
    Q_PROPERTY(QString leadSecondLine READ leadSecondLine NOTIFY changed)
    Q_PROPERTY(QString leadText READ leadText NOTIFY changed)
    Q_PROPERTY(QString composerPlaceholder READ composerPlaceholder NOTIFY changed)
    Q_PROPERTY(bool canAddMembers READ canAddMembers NOTIFY changed)
    Q_PROPERTY(bool canRename READ canRename NOTIFY changed)
    // The group's name (empty for a direct conversation or an unnamed group).
    Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
public:
    static constexpr int kMaxMemberPills = 50;

    // The user's friends as contacts ({userId, username, displayName, avatarUrl,
    // sharedServerLabel}); none until the friends overview is there.
    using Contacts = std::function<QList<QJsonObject>()>;

    struct Dependencies
    {
        ApiClient& api;
        ConversationStore& conversations;
        ConversationService& service;
        WorkspaceStore& workspace;
        SessionStore& session;
        ChatHubConnection& hub;
        HubStatusStore& hubStatus;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
        NotificationCenterStore& notifications;
    };

    ConversationCentre(Dependencies dependencies, QObject* parent);
    static ConversationCentre* create(QQmlEngine* engine, QJSEngine*);

    // Where the friends come from; the centre asks again when told they changed.
    void setContacts(Contacts contacts);
    void contactsChanged() { refresh(); }
    [[nodiscard]] QList<QJsonObject> contacts() const;
    // Friends who are not members of the shown conversation.
    [[nodiscard]] QList<QJsonObject> candidates() const;

    [[nodiscard]] bool attached() const { return m_attached; }
    void setAttached(bool attached);
    [[nodiscard]] MessageTimeline* timeline() const { return m_timeline; }

    [[nodiscard]] QString conversationId() const { return m_conversationId; }
    [[nodiscard]] QString mode() const;
    [[nodiscard]] bool isGroup() const { return m_summary && m_summary->isGroup(); }
    [[nodiscard]] std::optional<ConversationSummary> summary() const { return m_summary; }
    [[nodiscard]] std::optional<QJsonObject> draftContact() const { return m_draft; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString kicker() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString avatarUrl() const;
    [[nodiscard]] QString initial() const;
    [[nodiscard]] QString lastMessageChip() const;
    [[nodiscard]] QString summaryText() const;
    [[nodiscard]] QVariantList memberPills() const;
    [[nodiscard]] int hiddenMembers() const;
    [[nodiscard]] QString leadSecondLine() const;
    [[nodiscard]] QString leadText() const;
    [[nodiscard]] QString composerPlaceholder() const;
    [[nodiscard]] bool canAddMembers() const;
    [[nodiscard]] bool canRename() const;
    [[nodiscard]] QString groupName() const;

signals:
    void attachedChanged();
    void changed();

private:
    void refresh();
    void follow();
    [[nodiscard]] QString ownUserId() const;
    [[nodiscard]] std::optional<ConversationMember> own() const;
    [[nodiscard]] std::optional<ConversationMember> other() const;
    [[nodiscard]] QString t(const char* key, const QVariantMap& parameters = {}) const;

    Dependencies m_deps;
    MessageTimeline* m_timeline = nullptr;
    Contacts m_contacts;
    bool m_attached = false;
    QString m_conversationId;
    QString m_contextUserId;
    std::optional<ConversationSummary> m_summary;
    std::optional<QJsonObject> m_draft;
};

} // namespace nivola::client
