/*
 * Runs the edit and delete operations on one place's messages, with requests going through the
 * timeline source and results written to its message store. In-place editing starts with
 * beginEdit, which fills the editor, and ends in cancelEdit, either directly or after commitEdit
 * has saved through editMessage. The coroutines copy the place, message id and alive flag they
 * need before waiting, because the user can switch place or message, or this object can be
 * destroyed, before the reply arrives.
 */
#include "MessageEditing.h"

#include "MentionEditor.h"
#include "TimelineSource.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ToastStore.h"

namespace nivola::client {

MessageEditing::MessageEditing(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies), m_editor(dependencies.editor)
{
    // The editor is dereferenced here, so it must not be null; as a child it is deleted together
    // with this object.
    m_editor->setParent(this);
}

MessageEditing::~MessageEditing()
{
    *m_alive = false;
}

void MessageEditing::setPlaceId(const QString& placeId)
{
    if (placeId == m_placeId)
        return;
    m_placeId = placeId;
    // The new place is already stored when `editingChanged` goes out, so its slots see the new
    // place.
    cancelEdit();
}

QCoro::Task<bool> MessageEditing::editMessage(QString messageId, QString content)
{
    const QString place = m_placeId;
    const std::optional<ChannelMessage> current = m_deps.source.messages().message(place, messageId);
    const QString trimmed = content.trimmed();
    // Surrounding spaces don't count as a change: "  hi " against a stored "hi" is reported as
    // saved without a request. A message the store doesn't hold can't be compared and is sent.
    if (current && current->content == trimmed) {
        emit editSaved(messageId);
        co_return true;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const ApiResult result = co_await m_deps.source.edit(place, messageId, trimmed);
    // The local copy of the flag outlives this object; no member may be touched after the wait
    // until it has been checked.
    if (!*alive)
        co_return false;
    if (!result.ok) {
        // An ended session shows no toast here, but `editFailed` is still emitted.
        if (!result.error.sessionEnded)
            m_deps.toasts.error(m_deps.localizer.translate(QStringLiteral("chat.editFailed")));
        emit editFailed(messageId);
        co_return false;
    }
    const ChannelMessage updated = ChannelMessage::fromJson(result.value.toObject());
    // A reply without both ids leaves the store as it is, and the edit still counts as saved.
    if (!updated.id.isEmpty() && !updated.channelId.isEmpty())
        m_deps.source.messages().updateMessage(updated);
    emit editSaved(messageId);
    co_return true;
}

void MessageEditing::beginEdit(const QString& messageId)
{
    const std::optional<ChannelMessage> message = m_deps.source.messages().message(m_placeId, messageId);
    if (!message || message->isDeleted)
        return;
    m_editor->setContent(message->content);
    // Beginning again on the same message resets its text without a signal, as the edited id stays
    // the same. The editor is filled first, so slots find it ready.
    if (std::exchange(m_editingMessageId, messageId) != messageId)
        emit editingChanged();
}

void MessageEditing::cancelEdit()
{
    if (m_editingMessageId.isEmpty())
        return;
    m_editingMessageId.clear();
    m_editor->clear();
    emit editingChanged();
}

bool MessageEditing::editKeyPressed(int key, int modifiers)
{
    if (m_editingMessageId.isEmpty())
        return false;
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier);
    // An open list takes the arrows, Enter and Tab before the box does. Escape falls through to
    // the branch below.
    if (m_editor->suggestionsOpen()) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            m_editor->moveHighlight(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
        if (enter || key == Qt::Key_Tab)
            return m_editor->applyHighlighted();
    }
    if (key == Qt::Key_Escape) {
        m_editor->closeSuggestions();
        cancelEdit();
        return true;
    }
    if (enter) {
        commitEdit();
        return true;
    }
    return false;
}

QCoro::Task<bool> MessageEditing::commitEdit()
{
    const QString messageId = m_editingMessageId;
    if (messageId.isEmpty())
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    const QString content = m_editor->encodedValue();
    const bool saved = co_await editMessage(messageId, content);
    if (!*alive)
        co_return false;
    // During the wait the user may have begun editing another message; that edit must not be
    // cancelled by this one's success.
    if (saved && m_editingMessageId == messageId)
        cancelEdit();
    co_return saved;
}

QCoro::Task<bool> MessageEditing::deleteMessage(QString messageId)
{
    const QString place = m_placeId;
    const std::shared_ptr<bool> alive = m_alive;
    // The store is changed after the service has agreed, so a failed request needs no undoing.
    const ApiResult result = co_await m_deps.source.remove(place, messageId);
    if (!*alive || !result.ok)
        co_return false;
    // The hub's deletion event that follows finds nothing left to remove.
    m_deps.source.messages().deleteMessage(place, messageId);
    co_return true;
}

} // namespace nivola::client
