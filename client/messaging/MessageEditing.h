#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class Localizer;
class MentionEditor;
class TimelineSource;
class ToastStore;

// Changing the open place's messages: editing one in place in its own mention-aware box, saving
// an edit, and deleting.
class MessageEditing : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        TimelineSource& source;
        // The edit box's text; it becomes a child of this object.
        MentionEditor* editor;
        ToastStore& toasts;
        Localizer& localizer;
    };

    MessageEditing(Dependencies dependencies, QObject* parent);
    ~MessageEditing() override;

    // The place whose messages are edited; another place ends editing.
    void setPlaceId(const QString& placeId);
    // The message being edited in place (empty when none) and its editor.
    [[nodiscard]] QString editingMessageId() const { return m_editingMessageId; }
    [[nodiscard]] MentionEditor* editor() const { return m_editor; }

    // Saves an edit (`content` with tokens); an unchanged text sends nothing. False on failure,
    // with the error shown.
    QCoro::Task<bool> editMessage(QString messageId, QString content);
    // Editing in place: the edit box starts from the message's text with its mentions; Enter
    // saves (an unchanged text ends editing without a request; a failure keeps the box open),
    // Escape puts the text back and ends editing.
    void beginEdit(const QString& messageId);
    void cancelEdit();
    QCoro::Task<bool> commitEdit();
    // The edit box's keys: suggestions first (Escape there also ends editing), then Enter saves
    // and Escape cancels. True when the key was used.
    bool editKeyPressed(int key, int modifiers);
    // Deletes after the view's confirmation; a failure leaves the message and shows nothing.
    QCoro::Task<bool> deleteMessage(QString messageId);

signals:
    void editingChanged();
    void editSaved(const QString& messageId);
    void editFailed(const QString& messageId);

private:
    Dependencies m_deps;
    MentionEditor* m_editor = nullptr;
    QString m_placeId;
    QString m_editingMessageId;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
