/*
 * Holds the fixed list of shortcuts, turns it into translated text for the help dialog, and
 * carries out the moves between places and servers. The key drawing, the spoken text, the dialog's
 * groups and the sequence lookup for QML start from the same static catalogue or its portable key
 * names, so a changed key shows up in each of them. A move asks its navigator for the current list
 * and open place, lets the stateless step() pick a target, then opens it. The session gates both
 * moves and the help dialog, which closes when the user is no longer signed in.
 */
#include "KeyboardShortcuts.h"

#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"

#include <QVariantMap>

namespace nivola::client {

namespace {

// The id doubles as the tail of the translation key, so "reply" is labelled by
// "shortcuts.action.reply"; renaming an id means renaming that key and the id passed to
// sequences().
ShortcutEntry entry(const char* id, const char* group, QStringList sequences, bool bound = false)
{
    return {QString::fromLatin1(id), QString::fromLatin1(group),
            QStringLiteral("shortcuts.action.") + QString::fromLatin1(id), std::move(sequences), bound};
}

// Keys whose drawn form or spoken name differs from Qt's portable name.
struct KeyName
{
    const char* portable;
    const char* cap;       // drawn as; empty: the catalogue key below
    const char* spokenKey; // catalogue key of the spoken name; empty: read as drawn
};
// An entry with an empty cap must have a spokenKey, because keyCaps() then translates that key to
// draw it. Keys not listed, such as "Ctrl", are drawn and read as written.
constexpr KeyName kKeyNames[] = {
    {"Up", "↑", "shortcuts.key.up"},
    {"Down", "↓", "shortcuts.key.down"},
    {"Return", "Enter", ""},
    {"Escape", "Esc", ""},
    {"PgUp", "Page Up", ""},
    {"PgDown", "Page Down", ""},
    {"Space", "", "shortcuts.key.space"},
    {"Menu", "", "shortcuts.key.menu"},
};

} // namespace

KeyboardShortcuts::KeyboardShortcuts(Localizer& localizer, SessionStore& session, QObject* parent)
    : QObject(parent), m_localizer(localizer), m_session(session)
{
    // groups() translates on each call and caches nothing, so a language change only has to make
    // QML read it again.
    connect(&m_localizer, &Localizer::localeChanged, this, &KeyboardShortcuts::groupsChanged);
    connect(&m_session, &SessionStore::changed, this, [this] {
        if (!m_session.isAuthenticated())
            closeHelp();
    });
}

// QML calls this factory for the singleton, as the constructor needs arguments the engine cannot
// supply.
KeyboardShortcuts* KeyboardShortcuts::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<KeyboardShortcuts>(engine);
}

const QList<ShortcutEntry>& KeyboardShortcuts::catalogue()
{
    // Built once, on the first call. It stores translation keys rather than translated text, so it
    // stays valid when the language changes.
    static const QList<ShortcutEntry> entries{
        entry("quickSwitcher", "general", {"Ctrl+K"}, true),
        entry("shortcuts", "general", {"Ctrl+/", "F1"}, true),
        entry("moveFocus", "general", {"Tab", "Shift+Tab"}),
        entry("press", "general", {"Return", "Space"}),
        entry("close", "general", {"Escape"}),
        entry("nextPlace", "navigation", {"Alt+Down"}, true),
        entry("previousPlace", "navigation", {"Alt+Up"}, true),
        entry("nextUnreadPlace", "navigation", {"Alt+Shift+Down"}, true),
        entry("previousUnreadPlace", "navigation", {"Alt+Shift+Up"}, true),
        entry("nextServer", "navigation", {"Ctrl+PgDown"}, true),
        entry("previousServer", "navigation", {"Ctrl+PgUp"}, true),
        entry("focusComposer", "navigation", {"Ctrl+L"}, true),
        entry("listMove", "lists", {"Up", "Down"}),
        entry("listOpen", "lists", {"Return"}),
        entry("listMenu", "lists", {"Menu"}),
        entry("reply", "messages", {"R"}),
        entry("edit", "messages", {"E"}),
        entry("delete", "messages", {"Delete"}),
        entry("history", "messages", {"H"}),
        entry("send", "composer", {"Return"}),
        entry("newLine", "composer", {"Shift+Return"}),
        entry("suggestionMove", "composer", {"Up", "Down"}),
        entry("suggestionPick", "composer", {"Return", "Tab"}),
        entry("cancel", "composer", {"Escape"}),
    };
    return entries;
}

std::optional<QString> KeyboardShortcuts::step(const QList<NavigationPlace>& places, const QString& current,
                                               int direction, bool unreadOnly)
{
    const qsizetype size = places.size();
    if (size == 0 || direction == 0)
        return std::nullopt;
    qsizetype at = -1;
    // An empty current id skips the search and counts as unknown. With duplicate ids the last
    // match wins.
    for (qsizetype i = 0; i < size && !current.isEmpty(); ++i) {
        if (places.at(i).id == current)
            at = i;
    }
    const int way = direction > 0 ? 1 : -1;
    // Starting one slot outside the list makes the first step land on an end: with 3 places,
    // forwards goes from -1 to 0 and backwards from 3 to 2.
    if (at < 0)
        at = way > 0 ? -1 : size;
    for (qsizetype k = 1; k <= size; ++k) {
        // In C++ the remainder of a negative number is not positive, hence the second wrap: from 0
        // backwards with 3 places, -1 % 3 is -1, plus 3 gives 2. Running k up to size visits each
        // place once.
        const qsizetype i = ((at + way * k) % size + size) % size;
        const NavigationPlace& place = places.at(i);
        if (place.id == current || (unreadOnly && !place.unread))
            continue;
        return place.id;
    }
    return std::nullopt;
}

QStringList KeyboardShortcuts::keyCaps(const QString& sequence) const
{
    QStringList caps;
    // "Ctrl+/" splits into "Ctrl" and "/"; a lone "+" key would need care, and none is listed.
    for (const QString& key : sequence.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        QString cap = key;
        for (const KeyName& name : kKeyNames) {
            if (key != QLatin1String(name.portable))
                continue;
            // The drawn form goes through UTF-8 because the arrows are not Latin-1.
            cap = *name.cap ? QString::fromUtf8(name.cap)
                            : m_localizer.translate(QString::fromLatin1(name.spokenKey));
        }
        caps << cap;
    }
    return caps;
}

QString KeyboardShortcuts::spoken(const QString& sequence) const
{
    // keyCaps() gives one cap per key and splits the same way, so index i means the same key in
    // both lists. "Return" has no spoken key and keeps its cap, "Enter".
    QStringList words = keyCaps(sequence);
    const QStringList keys = sequence.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < keys.size() && i < words.size(); ++i) {
        for (const KeyName& name : kKeyNames) {
            if (keys.at(i) == QLatin1String(name.portable) && *name.spokenKey)
                words[i] = m_localizer.translate(QString::fromLatin1(name.spokenKey));
        }
    }
    return words.join(QStringLiteral(" + "));
}

QVariantList KeyboardShortcuts::groups() const
{
    QVariantList groups;
    QString current;
    QVariantList entries;
    // Emits the group collected so far; the empty check keeps the first call, made before anything
    // is collected, from adding a nameless group.
    const auto flush = [&] {
        if (!entries.isEmpty())
            groups.append(QVariantMap{{QStringLiteral("id"), current},
                                      {QStringLiteral("title"),
                                       m_localizer.translate(QStringLiteral("shortcuts.group.") + current)},
                                      {QStringLiteral("entries"), entries}});
        entries.clear();
    };
    for (const ShortcutEntry& shortcut : catalogue()) {
        // Groups are runs of neighbouring entries, so a group's entries must stay together in the
        // catalogue or it would appear twice.
        if (shortcut.group != current) {
            flush();
            current = shortcut.group;
        }
        QVariantList alternatives;
        QStringList spokenAlternatives;
        for (const QString& sequence : shortcut.sequences) {
            alternatives.append(keyCaps(sequence));
            spokenAlternatives << spoken(sequence);
        }
        const QString label = m_localizer.translate(shortcut.labelKey);
        entries.append(QVariantMap{
            {QStringLiteral("id"), shortcut.id},
            {QStringLiteral("label"), label},
            {QStringLiteral("alternatives"), alternatives},
            {QStringLiteral("spoken"),
             label + QStringLiteral(": ") +
                 spokenAlternatives.join(m_localizer.translate(QStringLiteral("shortcuts.or")))}});
    }
    // No later group change follows the last run, so it is emitted here.
    flush();
    return groups;
}

// Answers for entries that are not bound too; an unknown id gives an empty list.
QStringList KeyboardShortcuts::sequences(const QString& id) const
{
    for (const ShortcutEntry& shortcut : catalogue()) {
        if (shortcut.id == id)
            return shortcut.sequences;
    }
    return {};
}

bool KeyboardShortcuts::move(const Navigator& navigator, int direction, bool unreadOnly)
{
    // Calling an empty std::function throws, so a navigator that has not been set yet makes the
    // move return false.
    if (!m_session.isAuthenticated() || !navigator.places || !navigator.current || !navigator.open)
        return false;
    const std::optional<QString> target =
        step(navigator.places(), navigator.current(), direction, unreadOnly);
    if (!target)
        return false;
    navigator.open(*target);
    return true;
}

void KeyboardShortcuts::toggleHelp()
{
    // Signed out, this can only close the dialog.
    setHelpOpen(!m_helpOpen && m_session.isAuthenticated());
}

void KeyboardShortcuts::openHelp()
{
    setHelpOpen(m_session.isAuthenticated());
}

void KeyboardShortcuts::closeHelp()
{
    setHelpOpen(false);
}

void KeyboardShortcuts::setHelpOpen(bool open)
{
    // Notifies only on a real change, so repeated closes, such as on each session change while
    // signed out, stay silent.
    if (open == m_helpOpen)
        return;
    m_helpOpen = open;
    emit helpOpenChanged();
}

} // namespace nivola::client
