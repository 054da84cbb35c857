/*
 * Holds the active workspace and the social selection, and emits changed only when a call has an
 * effect. The three selection setters go through select with the other two values empty, which
 * keeps them exclusive. updateSelectedDirectConversationId is the exception and leaves a contact
 * and a conversation set together.
 */
#include "WorkspaceStore.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

WorkspaceStore* WorkspaceStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<WorkspaceStore>(engine);
}

void WorkspaceStore::setActiveWorkspace(const QString& workspace)
{
    if ((workspace != QLatin1String("server") && workspace != QLatin1String("friends")) ||
        workspace == m_activeWorkspace)
        return;
    m_activeWorkspace = workspace;
    emit changed();
}

// Replaces all three values at once, so listeners get one signal and do not see a half-changed
// selection.
void WorkspaceStore::select(std::optional<QString> friendId, std::optional<QString> conversationId,
                            std::optional<QJsonObject> contact)
{
    if (friendId == m_selectedFriendId && conversationId == m_selectedConversationId &&
        contact == m_selectedDirectContact)
        return;
    m_selectedFriendId = std::move(friendId);
    m_selectedConversationId = std::move(conversationId);
    m_selectedDirectContact = std::move(contact);
    emit changed();
}

void WorkspaceStore::setSelectedFriendId(const std::optional<QString>& id)
{
    select(id, std::nullopt, std::nullopt);
}

void WorkspaceStore::setSelectedConversationId(const std::optional<QString>& id)
{
    select(std::nullopt, id, std::nullopt);
}

void WorkspaceStore::setSelectedDirectContact(const std::optional<QJsonObject>& contact)
{
    select(std::nullopt, std::nullopt, contact);
}

void WorkspaceStore::updateSelectedDirectConversationId(const QString& userId, const QString& conversationId)
{
    // Ignores an id that arrives after the user moved on: with B selected, a conversation for A
    // changes nothing.
    if (!m_selectedDirectContact ||
        m_selectedDirectContact->value(QLatin1StringView("userId")).toString() != userId)
        return;
    QJsonObject contact = *m_selectedDirectContact;
    contact.insert(QStringLiteral("directConversationId"), conversationId);
    m_selectedDirectContact = contact;
    // Set directly, because select through the setter would clear the contact.
    m_selectedConversationId = conversationId;
    emit changed();
}

void WorkspaceStore::reset()
{
    // Worked out before the fields are cleared; afterwards the difference could no longer be seen.
    const bool changedAnything = m_activeWorkspace != QLatin1String("server") || m_selectedFriendId ||
                                 m_selectedConversationId || m_selectedDirectContact;
    m_activeWorkspace = QStringLiteral("server");
    m_selectedFriendId.reset();
    m_selectedConversationId.reset();
    m_selectedDirectContact.reset();
    if (changedAnything)
        emit changed();
}

} // namespace nivola::client
