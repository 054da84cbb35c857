/*
 * Shares the shown workspace and the current friend, conversation or direct contact between QML
 * and C++. QML can switch the workspace, while selections are made from C++ and reach QML as plain
 * text ids. One changed signal covers all of it.
 */
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace nivola::client {

// Which workspace is shown ("server" or "friends") and what is selected in the social one.
class WorkspaceStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString activeWorkspace READ activeWorkspace WRITE setActiveWorkspace NOTIFY changed)
    Q_PROPERTY(QString selectedFriendId READ selectedFriendIdText NOTIFY changed)
    Q_PROPERTY(QString selectedConversationId READ selectedConversationIdText NOTIFY changed)
public:
    explicit WorkspaceStore(QObject* parent) : QObject(parent) {}
    static WorkspaceStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString activeWorkspace() const { return m_activeWorkspace; }
    [[nodiscard]] std::optional<QString> selectedFriendId() const { return m_selectedFriendId; }
    [[nodiscard]] std::optional<QString> selectedConversationId() const { return m_selectedConversationId; }
    // User fields plus `directConversationId`.
    [[nodiscard]] std::optional<QJsonObject> selectedDirectContact() const { return m_selectedDirectContact; }

    // Names other than "server" and "friends" are ignored. The selection is kept when switching.
    Q_INVOKABLE void setActiveWorkspace(const QString& workspace);
    // Each selection clears the other two.
    void setSelectedFriendId(const std::optional<QString>& id);
    void setSelectedConversationId(const std::optional<QString>& id);
    void setSelectedDirectContact(const std::optional<QJsonObject>& contact);
    // Adds the conversation id to the selected contact, if its "userId" matches, and selects that
    // conversation without dropping the contact.
    void updateSelectedDirectConversationId(const QString& userId, const QString& conversationId);
    // Back to "server" with nothing selected; silent if that is the state already.
    void reset();

signals:
    void changed();

private:
    // Empty text stands for no selection, since QML reads a plain string.
    QString selectedFriendIdText() const { return m_selectedFriendId.value_or(QString()); }
    QString selectedConversationIdText() const { return m_selectedConversationId.value_or(QString()); }
    void select(std::optional<QString> friendId, std::optional<QString> conversationId,
                std::optional<QJsonObject> contact);

    QString m_activeWorkspace = QStringLiteral("server");
    std::optional<QString> m_selectedFriendId;
    std::optional<QString> m_selectedConversationId;
    // Held as a JSON object and copied out by the getter, so changing the returned object does not
    // affect the store.
    std::optional<QJsonObject> m_selectedDirectContact;
};

} // namespace nivola::client
