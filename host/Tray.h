#pragma once

#include "client/core/HostReply.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace nivola::host {

class EventHub;
class MainWindow;

// The live menu items the client keeps in step: the status submenu, the sign-out item and the
// four presence check items (online, idle, dnd, offline).
class TrayMenuState
{
public:
    TrayMenuState(QAction* statusMenu, QAction* logout, std::array<QAction*, 4> presence);

    // Checks the item of `value` and clears the others; an unknown value checks "online".
    // Answers an error when an item is gone (the ones already set keep their state).
    [[nodiscard]] std::optional<QString> setPresence(const QString& value);
    [[nodiscard]] std::optional<QString> setAuthenticated(bool authenticated);

private:
    QPointer<QAction> m_statusMenu;
    QPointer<QAction> m_logout;
    std::array<QPointer<QAction>, 4> m_presence;
};

// The tray icon `main` with its menu. On desktops with a StatusNotifierItem host Qt exports the
// icon and the menu over D-Bus.
class Tray final : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<MainWindow*()> window;
        std::function<void()> showWindow;
        std::function<void()> quit; // ends the process with exit status 0
    };

    Tray(EventHub& events, Hooks hooks, QObject* parent = nullptr);
    ~Tray() override;

    [[nodiscard]] QSystemTrayIcon& icon() const { return *m_icon; }
    [[nodiscard]] QMenu& menu() const { return *m_menu; }
    // The menu item with this id ("show", "presence_dnd", …), or null.
    [[nodiscard]] QAction* item(const QString& id) const;
    [[nodiscard]] QAction* statusMenuItem() const;

    // sync_tray_menu_state.
    [[nodiscard]] client::HostReply syncMenuState(const QJsonObject& arguments);
    void handleMenuItem(const QString& id);
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    // True when the desktop runs a tray host that can show our icon; without one a hidden
    // window could never be brought back.
    [[nodiscard]] static bool isTrayHostAvailable();

private:
    void emitTrayAction(const QString& kind, const std::optional<QString>& presence);

    EventHub& m_events;
    Hooks m_hooks;
    std::unique_ptr<QMenu> m_menu;
    QMenu* m_statusMenu = nullptr;
    std::unique_ptr<TrayMenuState> m_state;
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace nivola::host
