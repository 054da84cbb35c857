#pragma once

#include "MentionEditor.h"
#include "MessageListModel.h"
#include "TypingLine.h"
#include "client/core/stores/ChannelMessageStore.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class ApiClient;
class ChatHubConnection;
class HubStatusStore;
class Localizer;
class Scheduler;
class ServerStore;
class SessionStore;
class ToastStore;

// The open text channel's timeline: while a channel view is attached it follows the active text
// channel (joining its hub group and loading its newest page, or the window around a pending
// jump target), pages towards older messages, and edits, deletes and reads the history of
// messages. Its `model` is the list the view shows.
class ChannelTimeline : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString channelId READ channelId NOTIFY channelIdChanged)
    // The channel view sets it while it is shown; detaching closes the channel (and leaves its
    // hub group).
    Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Who is typing in the open channel.
    Q_PROPERTY(TypingLine* typingLine READ typingLine CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool jumpLoading READ jumpLoading NOTIFY stateChanged)
    Q_PROPERTY(QString highlightedMessageId READ highlightedMessageId NOTIFY stateChanged)
    // The last run was a jump: the view does not scroll to the bottom for it.
    Q_PROPERTY(bool lastRunWasJump READ lastRunWasJump NOTIFY stateChanged)
    // The message being edited in place (empty when none) and its editor.
    Q_PROPERTY(QString editingMessageId READ editingMessageId NOTIFY editingChanged)
    Q_PROPERTY(MentionEditor* editEditor READ editEditor CONSTANT)
    Q_PROPERTY(bool revisionsLoading READ revisionsLoading NOTIFY revisionsChanged)
    Q_PROPERTY(QVariantList revisions READ revisions NOTIFY revisionsChanged)
    Q_PROPERTY(QString revisionsError READ revisionsError NOTIFY revisionsChanged)
    // Administrator or ManageMessages in the open channel or its server.
    Q_PROPERTY(bool canManageMessages READ canManageMessages NOTIFY permissionsChanged)
public:
    struct Dependencies
    {
        ApiClient& api;
        ChannelMessageStore& messages;
        ServerStore& servers;
        SessionStore& session;
        ChatHubConnection& hub;
        HubStatusStore& hubStatus;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
    };

    static constexpr int kPageSize = 50;
    static constexpr int kContextSize = 25;
    static constexpr int kHighlightMs = 2600;

    ChannelTimeline(Dependencies dependencies, QObject* parent);
    ~ChannelTimeline() override;
    static ChannelTimeline* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString channelId() const { return m_channelId; }
    [[nodiscard]] bool attached() const { return m_attached; }
    void setAttached(bool attached);
    [[nodiscard]] MessageListModel* listModel() const { return m_model; }
    [[nodiscard]] QAbstractListModel* model() const { return m_model; }
    [[nodiscard]] TypingLine* typingLine() const { return m_typingLine; }
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool hasMore() const;
    [[nodiscard]] bool jumpLoading() const;
    [[nodiscard]] QString highlightedMessageId() const;
    [[nodiscard]] bool lastRunWasJump() const { return m_lastRunWasJump; }
    [[nodiscard]] QString editingMessageId() const { return m_editingMessageId; }
    [[nodiscard]] MentionEditor* editEditor() const { return m_editEditor; }
    [[nodiscard]] bool revisionsLoading() const { return m_revisionsLoading; }
    [[nodiscard]] QVariantList revisions() const { return m_revisions; }
    [[nodiscard]] QString revisionsError() const { return m_revisionsError; }
    [[nodiscard]] bool canManageMessages() const { return m_canManageMessages; }

    // Opens a channel (while attached, the active text channel is followed on its own); empty
    // closes.
    void open(const QString& channelId);
    // Loads the open channel again: the pending jump target's window, else the newest page.
    QCoro::Task<> reload();
    // The page before the oldest message, when there is one and nothing is loading.
    QCoro::Task<> loadOlder();
    Q_INVOKABLE void loadOlderMessages() { loadOlder(); }
    // Shows a message with its surroundings: queued, and resolved once its channel is open.
    Q_INVOKABLE void jumpTo(const QString& channelId, const QString& messageId, const QString& source,
                            const QString& serverId = {});
    Q_INVOKABLE void replyTo(const QString& messageId);

    // Saves an edit (`content` with tokens); an unchanged text sends nothing. False on failure,
    // with the error shown.
    QCoro::Task<bool> editMessage(QString messageId, QString content);
    Q_INVOKABLE void saveEdit(const QString& messageId, const QString& content)
    {
        editMessage(messageId, content);
    }
    // Editing in place: the edit box starts from the message's text with its mentions; Enter
    // saves (an unchanged text ends editing without a request; a failure keeps the box open),
    // Escape puts the text back and ends editing.
    Q_INVOKABLE void beginEdit(const QString& messageId);
    Q_INVOKABLE void cancelEdit();
    QCoro::Task<bool> commitEdit();
    Q_INVOKABLE void saveEditBox() { commitEdit(); }
    // The edit box's keys: suggestions first (Escape there also ends editing), then Enter saves
    // and Escape cancels. True when the key was used.
    Q_INVOKABLE bool editKeyPressed(int key, int modifiers);
    // Deletes after the view's confirmation; a failure leaves the message and shows nothing.
    QCoro::Task<bool> deleteMessage(QString messageId);
    Q_INVOKABLE void confirmDelete(const QString& messageId) { deleteMessage(messageId); }
    // A message's text in pieces to draw as plain text: [{kind, text, id, color}] with kind
    // "text", "link", "user", "role" or "everyone"; mentions resolved against the active
    // server's members and roles.
    Q_INVOKABLE QVariantList segments(const QString& content) const;
    // A reply's quoted text on one line: mentions as labels, at most 72 characters.
    Q_INVOKABLE QString replyPreview(const QString& content) const;
    // A message's text laid out for a flowing row: {plain, text, pieces}. `plain` is true when
    // the whole text is one run without mentions or links, drawn as a single wrapped text;
    // otherwise `pieces` are the segments cut into words and line breaks ("break"), mentions
    // written "@" + label.
    Q_INVOKABLE QVariantMap layout(const QString& content) const;
    // A message's text is shown when, trimmed, it is not empty and not just its link preview's
    // address (the preview shows that).
    Q_INVOKABLE static bool showsText(const QString& content, const QVariant& linkPreview);
    // What a row offers: {reply, edit, remove}; editing and removing are for the author only
    // (moderators act from the member's menu), and nothing is offered on a deleted message.
    Q_INVOKABLE QVariantMap rowActions(bool isOwn, bool isDeleted) const;
    // Fills `revisions` ({id, content, capturedAt}, newest first) for the history dialog.
    Q_INVOKABLE void loadRevisions(const QString& messageId);

signals:
    void channelIdChanged();
    void attachedChanged();
    void stateChanged();
    void revisionsChanged();
    void editingChanged();
    void editSaved(const QString& messageId);
    void editFailed(const QString& messageId);
    void permissionsChanged();

private:
    QCoro::Task<> loadRevisionsTask(QString messageId);
    void onJumpChanged();
    void updateUnreadContext();
    void scheduleHighlightEnd();
    void updatePermissions();

    Dependencies m_deps;
    MessageListModel* m_model = nullptr;
    TypingLine* m_typingLine = nullptr;
    MentionEditor* m_editEditor = nullptr;
    QString m_editingMessageId;
    QString m_channelId;
    bool m_attached = false;
    bool m_canManageMessages = false;
    bool m_lastRunWasJump = false;
    // The open channel's newest page failed; it is asked for again when the hub connects.
    bool m_reloadWhenConnected = false;
    bool m_hubConnected = false;
    // Counts the loads that replace the list; an older page asked for before one of them began
    // belongs to a list that is gone.
    quint64 m_listRuns = 0;
    std::optional<JumpTarget> m_seenJump;
    QString m_seenHighlight;
    quint64 m_highlightGeneration = 0;
    quint64 m_revisionsRequest = 0;
    bool m_revisionsLoading = false;
    QVariantList m_revisions;
    QString m_revisionsError;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
