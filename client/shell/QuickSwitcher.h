#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>

namespace nivola::client {

class ConversationStore;
class ServerStore;
class SessionStore;
class WorkspaceStore;

struct SwitcherEntry
{
    QString kind; // "server", "channel" or "conversation"
    QString id;
    QString name;
    QString serverId;
    QString serverName;
    QString channelType; // "text" or "voice"
    QString detail;
    QString iconUrl;

    bool operator==(const SwitcherEntry&) const = default;
};

// The Ctrl+K jump list over servers, channels and conversations.
class QuickSwitcher : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE select NOTIFY selectionChanged)
public:
    static constexpr int kMaxResults = 30;

    // Opens a server, selecting one of its channels when the id is not empty.
    using ServerOpener = std::function<void(const QString& serverId, const QString& channelId)>;
    // The conversations to list (kind "conversation", newest first), with their titles.
    using ConversationEntries = std::function<QList<SwitcherEntry>()>;

    QuickSwitcher(ServerStore& servers, WorkspaceStore& workspace, SessionStore& session,
                  ServerOpener openServer, QObject* parent);
    static QuickSwitcher* create(QQmlEngine* engine, QJSEngine*);

    // Scores names against the query (1000 equal, 500 prefix, 200 − index inside), best first,
    // build order among equals, at most 30.
    [[nodiscard]] static QList<SwitcherEntry> rank(const QList<SwitcherEntry>& entries, const QString& query);
    [[nodiscard]] QList<SwitcherEntry> entries() const;
    // Conversations are listed after the servers and channels; the list follows `changed`.
    void setConversations(ConversationEntries conversations, ConversationStore& store);

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] QString query() const { return m_query; }
    [[nodiscard]] QVariantList results() const;
    [[nodiscard]] int selectedIndex() const { return m_selected; }

    // Only for a signed-in user.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void close();
    void setQuery(const QString& query);
    void select(int index);
    Q_INVOKABLE void moveDown();
    Q_INVOKABLE void moveUp();
    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void activateSelected() { activate(m_selected); }

signals:
    void openChanged();
    void resultsChanged();
    void selectionChanged();

private:
    void refresh();

    ServerStore& m_servers;
    WorkspaceStore& m_workspace;
    SessionStore& m_session;
    ServerOpener m_openServer;
    ConversationEntries m_conversations;
    bool m_open = false;
    QString m_query;
    QList<SwitcherEntry> m_results;
    int m_selected = 0;
};

} // namespace nivola::client
