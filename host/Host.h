#pragma once

#include "AppUpdater.h"
#include "HttpTransfers.h"

#include "client/core/ClientEnvironment.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QQuickWindow;

namespace nivola::client {
class CredentialStore;
class KeyValueStorage;
} // namespace nivola::client

namespace nivola::host {

class CommandDispatcher;
class DesktopHostBridge;
class EventHub;
class MainWindow;
class PackageInstaller;
class MainWindowControl;
class SaveDialog;
class Tray;

// The desktop host: the process's main window, host commands and events, and the storage that
// outlives a client reload. It knows nothing of chat; the client is made by a factory.
class Host final : public QObject
{
    Q_OBJECT
public:
    using ClientFactory = std::function<std::unique_ptr<QObject>(
        client::ClientEnvironment environment, QQuickWindow* window, std::function<void()> reload)>;

    struct Options
    {
        QStringList arguments;
        client::ClientConfig config = client::ClientConfig::fromBuildSettings();
        // Where local storage lives; empty means the user's data folder.
        QString localStoragePath;
        // Tests pass their own credential store; otherwise the Secret Service is used.
        client::CredentialStore* credentials = nullptr;
        // Downloads and uploads; the certificate leniency is a development build setting.
        HttpSettings http = defaultHttpSettings();
        // Tests answer the save question themselves; otherwise the desktop is asked.
        SaveDialog* saveDialog = nullptr;
        // Whether the desktop can show our tray icon; by default asked of the desktop.
        std::function<bool()> trayHostAvailable;
        // Where updates come from and how they are installed; by default the build's settings.
        UpdaterSettings updater = UpdaterSettings::fromBuildSettings();
    };

    [[nodiscard]] static HttpSettings defaultHttpSettings();

    Host(Options options, ClientFactory factory, QObject* parent = nullptr);
    ~Host() override;

    // Registers the commands, creates the client in the main window and shows it, unless the
    // process was started with "--hidden".
    void start();
    // Replaces the client with a fresh one in the same window.
    void reloadClient();
    void showMainWindow();

    [[nodiscard]] MainWindow& mainWindow() const { return *m_window; }
    [[nodiscard]] CommandDispatcher& commands() const { return *m_commands; }
    [[nodiscard]] EventHub& events() const { return *m_events; }
    [[nodiscard]] client::HostBridge& bridge() const;
    [[nodiscard]] client::KeyValueStorage& sessionStorage() const { return *m_sessionStorage; }
    [[nodiscard]] QObject* client() const { return m_client.get(); }
    // Null before start() and in a process without widgets.
    [[nodiscard]] Tray* tray() const { return m_tray.get(); }

    [[nodiscard]] static QString defaultLocalStoragePath();

private:
    [[nodiscard]] client::ClientEnvironment clientEnvironment() const;

    Options m_options;
    ClientFactory m_factory;
    std::unique_ptr<CommandDispatcher> m_commands;
    std::unique_ptr<EventHub> m_events;
    std::unique_ptr<DesktopHostBridge> m_bridge;
    std::unique_ptr<client::KeyValueStorage> m_localStorage;
    std::unique_ptr<client::KeyValueStorage> m_sessionStorage;
    std::unique_ptr<client::CredentialStore> m_ownCredentials;
    std::unique_ptr<SaveDialog> m_ownSaveDialog;
    std::unique_ptr<PackageInstaller> m_ownInstaller;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<MainWindowControl> m_windowControl;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<QObject> m_client;
};

} // namespace nivola::host
