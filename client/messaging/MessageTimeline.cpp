/*
 * Ties together the parts of one message view: the source, its list model, typing line, paging,
 * editing and revision history. open() moves them all to another place, and their signals are
 * passed on as this object's own. The current place id is the shared state that replies and
 * permissions depend on.
 */
#include "MessageTimeline.h"

#include "client/core/i18n/Localizer.h"

namespace nivola::client {

// Members are initialised in the order the class declares them, so m_source has to be declared
// ahead of the model, paging, editing and revisions, which are built from it.
MessageTimeline::MessageTimeline(Parts parts, QObject* parent)
    : QObject(parent), m_source(parts.source), m_model(new MessageListModel(m_source->messages(), this)),
      m_typingLine(new TypingLine(parts.hubStatus, parts.localizer, this)),
      m_paging(new TimelinePaging({*m_source, *m_model, parts.scheduler}, this)),
      m_editing(new MessageEditing({*m_source, parts.editEditor, parts.toasts, parts.localizer}, this)),
      m_revisions(new RevisionHistory(*m_source, parts.localizer, this)), m_presenter(parts.mentions),
      m_localizer(parts.localizer)
{
    // Makes this object the source's parent, so Qt deletes the source along with it.
    m_source->setParent(this);
    connect(m_paging, &TimelinePaging::stateChanged, this, &MessageTimeline::stateChanged);
    connect(m_editing, &MessageEditing::editingChanged, this, &MessageTimeline::editingChanged);
    connect(m_editing, &MessageEditing::editSaved, this, &MessageTimeline::editSaved);
    connect(m_editing, &MessageEditing::editFailed, this, &MessageTimeline::editFailed);
    connect(m_revisions, &RevisionHistory::changed, this, &MessageTimeline::revisionsChanged);
    connect(m_source, &TimelineSource::permissionsChanged, this, &MessageTimeline::updatePermissions);
    // Permissions belong to a place, so they are worked out again when the place changes as well
    // as when the source reports a change.
    connect(this, &MessageTimeline::placeIdChanged, this, &MessageTimeline::updatePermissions);
}

// Opening the current place again does nothing, not even a reload. An empty id closes the view:
// the old place is left and the parts are reset to the empty id, but nothing is joined or loaded.
void MessageTimeline::open(const QString& placeId)
{
    if (placeId == m_placeId)
        return;
    // The new id is stored before any signal goes out, because updatePermissions() reads it when
    // placeIdChanged is emitted.
    const QString previous = std::exchange(m_placeId, placeId);
    m_paging->setPlaceId(placeId);
    m_editing->setPlaceId(placeId);
    if (!previous.isEmpty())
        m_source->leave(previous);
    m_model->setChannelId(placeId);
    m_typingLine->setKey(placeId);
    emit placeIdChanged();
    emit stateChanged();
    if (placeId.isEmpty())
        return;
    m_source->join(placeId);
    m_paging->reload();
}

void MessageTimeline::replyTo(const QString& messageId)
{
    ChannelMessageStore& store = m_source->messages();
    // An id the store doesn't hold for this place leaves the reply target as it was.
    if (const auto message = store.message(m_placeId, messageId))
        store.setReplyTarget(m_placeId, *message);
}

QString MessageTimeline::spokenRow(const QString& author, const QString& createdAt, const QString& content,
                                   const QVariant& replyTo, bool edited, bool deleted) const
{
    QStringList parts{author, m_localizer.formatDateTime(createdAt)};
    const QVariantMap reply = replyTo.toMap();
    if (!reply.isEmpty()) {
        const QString quoted =
            reply.value(QStringLiteral("isDeleted")).toBool()
                ? m_localizer.translate(QStringLiteral("chat.deletedMessage"))
                : m_presenter.replyPreview(reply.value(QStringLiteral("content")).toString());
        parts << m_localizer.translate(QStringLiteral("chat.replying")) + QLatin1Char(' ') +
                     reply.value(QStringLiteral("authorDisplayName")).toString() + QStringLiteral(": ") +
                     quoted;
    }
    // For a deleted message the notice takes the place of the content, which is not read out.
    parts << (deleted ? m_localizer.translate(QStringLiteral("chat.deletedMessage"))
                      : m_presenter.spokenText(content));
    if (edited)
        parts << m_localizer.translate(QStringLiteral("chat.edited"));
    // Empty parts, such as the text of a message without any, would otherwise leave two commas in
    // a row.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

void MessageTimeline::updatePermissions()
{
    const bool may = !m_placeId.isEmpty() && m_source->canManageMessages(m_placeId);
    // Stores the new value and compares it with the old in one step, so the signal goes out only
    // on a real change and listeners already see the new value.
    if (std::exchange(m_canManageMessages, may) != may)
        emit permissionsChanged();
}

} // namespace nivola::client
