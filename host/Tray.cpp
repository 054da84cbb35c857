/*
 * Shows the tray icon with its menu and ties both to the window and the client. Clicks on menu
 * items arrive by id in one handler, which either calls a hook (show, quit) or emits a tray-action
 * event for the client (sign-out, presence). In the other direction the client calls
 * syncMenuState, which enables or disables items and moves the check mark through TrayMenuState.
 * The order of the four presence values is shared between the table of names, the constructor's
 * array and the stored items, so it must change in all of them together.
 */
#include "Tray.h"

#include "EventHub.h"
#include "MainWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// The index links a value to its menu item, and index 0 is also the fallback for unknown values.
constexpr std::array<const char*, 4> kPresenceValues = {"online", "idle", "dnd", "offline"};

// Without an application-wide window icon, the image built into the program's resources is used.
QIcon trayImage()
{
    const QIcon windowIcon = QGuiApplication::windowIcon();
    return windowIcon.isNull() ? QIcon(QStringLiteral(":/icons/nivola-256.png")) : windowIcon;
}

} // namespace

// The items belong to the menu; they are held through QPointer, so one that has been deleted reads
// as null and is reported by the setters.
TrayMenuState::TrayMenuState(QAction* statusMenu, QAction* logout, std::array<QAction*, 4> presence)
    : m_statusMenu(statusMenu), m_logout(logout)
{
    for (size_t i = 0; i < presence.size(); ++i)
        m_presence[i] = presence[i];
}

// First finds the index, then sets all four items, since nothing else here makes them exclusive:
// "dnd" gives index 2, which checks the third item and clears the rest.
std::optional<QString> TrayMenuState::setPresence(const QString& value)
{
    qsizetype chosen = -1;
    for (size_t i = 0; i < kPresenceValues.size(); ++i) {
        if (value == QLatin1String(kPresenceValues[i]))
            chosen = qsizetype(i);
    }
    // An empty string lands here too, for example when the client sends no preference.
    if (chosen < 0) {
        qCWarning(lcHost).noquote() << "unknown presence preference received: \"" + value + "\"";
        chosen = 0;
    }
    for (size_t i = 0; i < m_presence.size(); ++i) {
        if (!m_presence[i])
            return QStringLiteral("presence item %1 is gone").arg(QLatin1String(kPresenceValues[i]));
        // setChecked does not emit triggered, the signal the menu handler listens to, so updating
        // the marks does not send an event back to the client.
        m_presence[i]->setChecked(qsizetype(i) == chosen);
    }
    return std::nullopt;
}

// Takes effect item by item: if the sign-out item is gone, the status submenu has already been
// switched when the error is returned.
std::optional<QString> TrayMenuState::setAuthenticated(bool authenticated)
{
    if (!m_statusMenu)
        return QStringLiteral("the status submenu is gone");
    m_statusMenu->setEnabled(authenticated);
    if (!m_logout)
        return QStringLiteral("the sign-out item is gone");
    m_logout->setEnabled(authenticated);
    return std::nullopt;
}

// Keeps a reference to `events`, which therefore has to outlive the tray.
Tray::Tray(EventHub& events, Hooks hooks, QObject* parent)
    : QObject(parent), m_events(events), m_hooks(std::move(hooks)), m_menu(std::make_unique<QMenu>())
{
    // The id serves both as object name, by which item() finds the action, and as the key for
    // handleMenuItem. The connection stores the bare pointer, so ids must be string literals or
    // live as long as the tray.
    const auto addItem = [this](QMenu* menu, const char* id, const QString& label, bool checkable) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QLatin1String(id));
        action->setCheckable(checkable);
        connect(action, &QAction::triggered, this, [this, id] { handleMenuItem(QLatin1String(id)); });
        return action;
    };

    addItem(m_menu.get(), "show", QStringLiteral("Nivola'i Göster"), false);
    m_statusMenu = m_menu->addMenu(QStringLiteral("Durum değiştir"));
    // A submenu is represented in its parent by its menuAction; naming and disabling that action
    // affects the entry as a whole.
    m_statusMenu->menuAction()->setObjectName(QStringLiteral("status"));
    std::array<QAction*, 4> presence{};
    presence[0] = addItem(m_statusMenu, "presence_online", QStringLiteral("Çevrim içi"), true);
    presence[1] = addItem(m_statusMenu, "presence_idle", QStringLiteral("Dışarıda"), true);
    presence[2] = addItem(m_statusMenu, "presence_dnd", QStringLiteral("Meşgul"), true);
    presence[3] = addItem(m_statusMenu, "presence_offline", QStringLiteral("Çevrim dışı"), true);
    // Until the first sync the menu shows a signed-out state: "online" is checked, but the status
    // submenu and the sign-out item are disabled.
    presence[0]->setChecked(true);
    m_statusMenu->menuAction()->setEnabled(false);
    m_menu->addSeparator();
    QAction* logout = addItem(m_menu.get(), "logout", QStringLiteral("Çıkış yap"), false);
    logout->setEnabled(false);
    addItem(m_menu.get(), "quit", QStringLiteral("Uygulamayı kapat"), false);

    m_state = std::make_unique<TrayMenuState>(m_statusMenu->menuAction(), logout, presence);

    m_icon = new QSystemTrayIcon(trayImage(), this);
    m_icon->setObjectName(QStringLiteral("main"));
    m_icon->setToolTip(QStringLiteral("Nivola"));
    // Does not hand over ownership; the menu stays with m_menu.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, &Tray::handleActivation);
    m_icon->show();
}

// Members are destroyed before the QObject base deletes its children, so an icon left to its
// parent would outlive m_menu.
Tray::~Tray()
{
    // The icon refers to the menu; let it go first.
    delete m_icon;
    m_icon = nullptr;
}

QAction* Tray::item(const QString& id) const
{
    // Searches recursively because the presence items are children of the submenu, not of the top
    // menu.
    return m_menu->findChild<QAction*>(id, Qt::FindChildrenRecursively);
}

QAction* Tray::statusMenuItem() const
{
    return m_statusMenu->menuAction();
}

// Missing fields have defaults: no "isAuthenticated" counts as signed out, and no
// "presencePreference" falls back to "online" with a warning. Presence is set only if the first
// step worked; details of an error go to the log, and the client gets a general message.
client::HostReply Tray::syncMenuState(const QJsonObject& arguments)
{
    const bool authenticated = arguments.value(QLatin1StringView("isAuthenticated")).toBool(false);
    const QString presence = arguments.value(QLatin1StringView("presencePreference")).toString();
    std::optional<QString> error = m_state->setAuthenticated(authenticated);
    if (!error)
        error = m_state->setPresence(presence);
    if (error) {
        qCWarning(lcHost) << "sync_tray_menu_state failed:" << *error;
        return client::HostReply::failure(QStringLiteral("Tray menüsü güncellenemedi."));
    }
    return client::HostReply::success(QJsonValue::Null);
}

// Ids that match no branch are ignored, as are show and quit when their hook is not set.
void Tray::handleMenuItem(const QString& id)
{
    if (id == QLatin1String("show")) {
        if (m_hooks.showWindow)
            m_hooks.showWindow();
    } else if (id == QLatin1String("quit")) {
        if (m_hooks.quit)
            m_hooks.quit();
    } else if (id == QLatin1String("logout")) {
        emitTrayAction(QStringLiteral("logout"), std::nullopt);
    } else if (id.startsWith(QLatin1String("presence_"))) {
        // Nine is the length of "presence_", so "presence_idle" leaves "idle". The loop below lets
        // only known values through to the client.
        const QString value = id.mid(9);
        for (const char* known : kPresenceValues) {
            if (value != QLatin1String(known))
                continue;
            // The platform toggled the clicked item by itself; put back a single check mark.
            (void)m_state->setPresence(value);
            // The check mark moves at once, without waiting for the client; a later syncMenuState
            // can still set it differently.
            emitTrayAction(QStringLiteral("setPresence"), value);
        }
    }
}

void Tray::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    // Only a plain (left) click counts; the menu has its own way to open.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // Asked anew at each click, so the tray holds no window pointer of its own; with no window the
    // click does nothing.
    MainWindow* window = m_hooks.window ? m_hooks.window() : nullptr;
    if (!window)
        return;
    if (window->isVisible())
        window->hide();
    else if (m_hooks.showWindow)
        m_hooks.showWindow();
}

// "presence" is in the payload even when it has no value: signing out sends
// {"kind":"logout","presence":null}.
void Tray::emitTrayAction(const QString& kind, const std::optional<QString>& presence)
{
    // The keys are "kind" then "presence", which is also their sorted order.
    const QJsonObject payload{{QStringLiteral("kind"), kind},
                              {QStringLiteral("presence"), presence ? QJsonValue(*presence) : QJsonValue()}};
    m_events.emitEvent(QStringLiteral("nivola://tray-action"), payload);
}

// Static, so it can be asked before any Tray is created.
bool Tray::isTrayHostAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace nivola::host
