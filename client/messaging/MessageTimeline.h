#pragma once

#include "MentionEditor.h"
#include "MessageEditing.h"
#include "MessageListModel.h"
#include "MessagePresenter.h"
#include "RevisionHistory.h"
#include "TimelinePaging.h"
#include "TimelineSource.h"
#include "TypingLine.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class HubStatusStore;
class Localizer;
class Scheduler;
class ToastStore;

// One open place's timeline (a text channel, a conversation), put together from its pieces: the
// list model and who types there, paging and jumps, editing and deleting, the edit history, and
// how rows read. What differs between kinds of place comes in through its `TimelineSource`; the
// kind's own timeline decides which place is open. Views bind to what this offers.
class MessageTimeline : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString placeId READ placeId NOTIFY placeIdChanged)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Who is typing in the open place.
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
    // The current user may manage others' messages in the open place.
    Q_PROPERTY(bool canManageMessages READ canManageMessages NOTIFY permissionsChanged)
public:
    struct Parts
    {
        // Both become children of the timeline.
        TimelineSource* source;
        MentionEditor* editEditor;
        // Lives as long as the timeline (the source may be it).
        const MentionDirectory& mentions;
        HubStatusStore& hubStatus;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
    };

    MessageTimeline(Parts parts, QObject* parent);

    [[nodiscard]] QString placeId() const { return m_placeId; }
    // Where the place's list stands, from the view on every scroll and settling: at the bottom
    // (within reach of the newest message) or not. Places with read states follow it.
    Q_INVOKABLE virtual void reportViewport(bool atBottom) { Q_UNUSED(atBottom); }
    // Opens a place (joining its hub group and loading it); empty closes.
    void open(const QString& placeId);

    [[nodiscard]] TimelineSource& source() const { return *m_source; }
    [[nodiscard]] TimelinePaging* paging() const { return m_paging; }
    [[nodiscard]] MessageEditing* editing() const { return m_editing; }
    [[nodiscard]] RevisionHistory* revisionHistory() const { return m_revisions; }
    [[nodiscard]] const MessagePresenter& presenter() const { return m_presenter; }

    [[nodiscard]] MessageListModel* listModel() const { return m_model; }
    [[nodiscard]] QAbstractListModel* model() const { return m_model; }
    [[nodiscard]] TypingLine* typingLine() const { return m_typingLine; }
    [[nodiscard]] bool loading() const { return m_paging->loading(); }
    [[nodiscard]] bool hasMore() const { return m_paging->hasMore(); }
    [[nodiscard]] bool jumpLoading() const { return m_paging->jumpLoading(); }
    [[nodiscard]] QString highlightedMessageId() const { return m_paging->highlightedMessageId(); }
    [[nodiscard]] bool lastRunWasJump() const { return m_paging->lastRunWasJump(); }
    [[nodiscard]] bool caughtUp() const { return m_paging->caughtUp(); }
    [[nodiscard]] QString editingMessageId() const { return m_editing->editingMessageId(); }
    [[nodiscard]] MentionEditor* editEditor() const { return m_editing->editor(); }
    [[nodiscard]] bool revisionsLoading() const { return m_revisions->loading(); }
    [[nodiscard]] QVariantList revisions() const { return m_revisions->revisions(); }
    [[nodiscard]] QString revisionsError() const { return m_revisions->error(); }
    [[nodiscard]] bool canManageMessages() const { return m_canManageMessages; }

    // Paging and jumps (TimelinePaging).
    QCoro::Task<> reload() { return m_paging->reload(); }
    QCoro::Task<> loadOlder() { return m_paging->loadOlder(); }
    Q_INVOKABLE void loadOlderMessages() { m_paging->loadOlder(); }
    Q_INVOKABLE void jumpTo(const QString& placeId, const QString& messageId, const QString& source,
                            const QString& serverId = {})
    {
        m_paging->jumpTo(placeId, messageId, source, serverId);
    }
    // The message becomes the place's reply target.
    Q_INVOKABLE void replyTo(const QString& messageId);

    // Editing and deleting (MessageEditing).
    QCoro::Task<bool> editMessage(QString messageId, QString content)
    {
        return m_editing->editMessage(std::move(messageId), std::move(content));
    }
    Q_INVOKABLE void saveEdit(const QString& messageId, const QString& content)
    {
        m_editing->editMessage(messageId, content);
    }
    Q_INVOKABLE void beginEdit(const QString& messageId) { m_editing->beginEdit(messageId); }
    Q_INVOKABLE void cancelEdit() { m_editing->cancelEdit(); }
    QCoro::Task<bool> commitEdit() { return m_editing->commitEdit(); }
    Q_INVOKABLE void saveEditBox() { m_editing->commitEdit(); }
    Q_INVOKABLE bool editKeyPressed(int key, int modifiers)
    {
        return m_editing->editKeyPressed(key, modifiers);
    }
    QCoro::Task<bool> deleteMessage(QString messageId)
    {
        return m_editing->deleteMessage(std::move(messageId));
    }
    Q_INVOKABLE void confirmDelete(const QString& messageId) { m_editing->deleteMessage(messageId); }

    // The edit history (RevisionHistory): fills `revisions`.
    Q_INVOKABLE void loadRevisions(const QString& messageId) { m_revisions->load(m_placeId, messageId); }

    // How rows read (MessagePresenter).
    Q_INVOKABLE QVariantList segments(const QString& content) const { return m_presenter.segments(content); }
    Q_INVOKABLE QString replyPreview(const QString& content) const
    {
        return m_presenter.replyPreview(content);
    }
    Q_INVOKABLE QVariantMap layout(const QString& content) const { return m_presenter.layout(content); }
    // A row as a screen reader reads it: author, time, the reply it answers, its text (or that it
    // was deleted) and whether it was edited.
    Q_INVOKABLE QString spokenRow(const QString& author, const QString& createdAt, const QString& content,
                                  const QVariant& replyTo, bool edited, bool deleted) const;
    Q_INVOKABLE static bool showsText(const QString& content, const QVariant& linkPreview)
    {
        return MessagePresenter::showsText(content, linkPreview);
    }
    Q_INVOKABLE QVariantMap rowActions(bool isOwn, bool isDeleted) const
    {
        return m_source->offersRowActions() ? MessagePresenter::rowActions(isOwn, isDeleted) : QVariantMap();
    }

signals:
    void placeIdChanged();
    void stateChanged();
    void revisionsChanged();
    void editingChanged();
    void editSaved(const QString& messageId);
    void editFailed(const QString& messageId);
    void permissionsChanged();

private:
    void updatePermissions();

    TimelineSource* m_source = nullptr;
    MessageListModel* m_model = nullptr;
    TypingLine* m_typingLine = nullptr;
    TimelinePaging* m_paging = nullptr;
    MessageEditing* m_editing = nullptr;
    RevisionHistory* m_revisions = nullptr;
    MessagePresenter m_presenter;
    Localizer& m_localizer;
    QString m_placeId;
    bool m_canManageMessages = false;
};

} // namespace nivola::client
