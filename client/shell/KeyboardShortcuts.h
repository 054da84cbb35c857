#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace nivola::client {

class Localizer;
class SessionStore;

// One place the navigation keys move between: a channel, a conversation or a server.
struct NavigationPlace
{
    QString id;
    bool unread = false;

    bool operator==(const NavigationPlace&) const = default;
};

// One line of the shortcuts list: what it does, and the keys that do it (alternatives, each a
// sequence in the portable form "Ctrl+K"). `bound` lines are window shortcuts whose keys QML takes
// from here; the others document keys a view handles itself.
struct ShortcutEntry
{
    QString id;
    QString group;
    QString labelKey;
    QStringList sequences;
    bool bound = false;
};

// The window's keyboard shortcuts: the one list the help dialog shows and the window binds, and
// the moves they make (to the next or previous channel or conversation, unread one or server, and
// to the composer).
class KeyboardShortcuts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool helpOpen READ helpOpen NOTIFY helpOpenChanged)
    // [{title, entries: [{id, label, spoken, alternatives: [[key caps]]}]}], in the UI language.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
public:
    // The ordered places of the side column shown now (channels of the open server, or the
    // conversations of the inbox), the one open, and how to open another.
    struct Navigator
    {
        std::function<QList<NavigationPlace>()> places;
        std::function<QString()> current;
        std::function<void(const QString&)> open;
    };

    KeyboardShortcuts(Localizer& localizer, SessionStore& session, QObject* parent);
    static KeyboardShortcuts* create(QQmlEngine* engine, QJSEngine*);

    void setPlaces(Navigator navigator) { m_places = std::move(navigator); }
    void setServers(Navigator navigator) { m_servers = std::move(navigator); }

    [[nodiscard]] static const QList<ShortcutEntry>& catalogue();
    // The place `direction` (+1 or −1) steps away from `current`, going round at the ends and
    // skipping the current one; with `unreadOnly` only unread places count. None when no other
    // place qualifies. An unknown current place starts before the first (or after the last).
    [[nodiscard]] static std::optional<QString> step(const QList<NavigationPlace>& places,
                                                     const QString& current, int direction, bool unreadOnly);
    // How a portable sequence is drawn, key by key ("Alt+Down" → "Alt", "↓").
    [[nodiscard]] QStringList keyCaps(const QString& sequence) const;
    // How it is read aloud ("Alt+Down" → "Alt + Down arrow").
    [[nodiscard]] QString spoken(const QString& sequence) const;

    [[nodiscard]] bool helpOpen() const { return m_helpOpen; }
    [[nodiscard]] QVariantList groups() const;

    // The keys a bound shortcut listens to, for QML's Shortcut.sequences.
    Q_INVOKABLE QStringList sequences(const QString& id) const;

    // True when the move found somewhere to go.
    Q_INVOKABLE bool nextPlace() { return move(m_places, 1, false); }
    Q_INVOKABLE bool previousPlace() { return move(m_places, -1, false); }
    Q_INVOKABLE bool nextUnreadPlace() { return move(m_places, 1, true); }
    Q_INVOKABLE bool previousUnreadPlace() { return move(m_places, -1, true); }
    Q_INVOKABLE bool nextServer() { return move(m_servers, 1, false); }
    Q_INVOKABLE bool previousServer() { return move(m_servers, -1, false); }
    Q_INVOKABLE void focusComposer() { emit composerFocusRequested(); }

    // Only for a signed-in user.
    Q_INVOKABLE void toggleHelp();
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void closeHelp();

signals:
    void helpOpenChanged();
    void groupsChanged();
    // The open channel's or conversation's composer takes the focus.
    void composerFocusRequested();

private:
    bool move(const Navigator& navigator, int direction, bool unreadOnly);
    void setHelpOpen(bool open);

    Localizer& m_localizer;
    SessionStore& m_session;
    Navigator m_places;
    Navigator m_servers;
    bool m_helpOpen = false;
};

} // namespace nivola::client
