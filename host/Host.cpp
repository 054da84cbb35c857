/*
 * Puts the desktop host together and owns its parts. The constructor creates the dispatcher, hub,
 * bridge and storages, fills in services the options leave out and registers the commands; start()
 * then builds the window, the tray where widgets exist, and the client. The client works with
 * pointers to objects the Host holds, so it is dropped first, both on reload and on destruction.
 * Services passed in through the options stay the caller's, and the m_own members hold only those
 * made here.
 */
#include "Host.h"

#include "CommandDispatcher.h"
#include "DesktopHostBridge.h"
#include "EventHub.h"
#include "HostCommands.h"
#include "LaunchOptions.h"
#include "MainWindow.h"
#include "MainWindowControl.h"
#include "PackageInstaller.h"
#include "SaveDialog.h"
#include "Tray.h"

#include "client/core/FileStorage.h"
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"

#include <nivola/BuildSettings.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

Host::Host(Options options, ClientFactory factory, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_factory(std::move(factory)),
      m_commands(std::make_unique<CommandDispatcher>()), m_events(std::make_unique<EventHub>()),
      m_bridge(std::make_unique<DesktopHostBridge>(*m_commands, *m_events)),
      m_sessionStorage(std::make_unique<client::MemoryStorage>())
{
    const QString path =
        m_options.localStoragePath.isEmpty() ? defaultLocalStoragePath() : m_options.localStoragePath;
    m_localStorage = std::make_unique<client::FileStorage>(path);
    if (!m_options.saveDialog) {
        m_ownSaveDialog = std::make_unique<DesktopSaveDialog>();
        m_options.saveDialog = m_ownSaveDialog.get();
    }
    if (!m_options.trayHostAvailable)
        m_options.trayHostAvailable = &Tray::isTrayHostAvailable;
    // The package kind is detected only along with the default installer; a caller that brings its
    // own installer must also set the kind. Without APPIMAGE in the environment the image path is
    // empty.
    if (!m_options.updater.installer) {
        // The AppImage runtime names the image file the program runs from.
        DesktopPackageInstaller::Options installer;
        installer.appImagePath = qEnvironmentVariable("APPIMAGE");
        m_options.updater.packageKind =
            detectPackageKind(QCoreApplication::applicationFilePath(), installer.appImagePath);
        m_ownInstaller = std::make_unique<DesktopPackageInstaller>(std::move(installer));
        m_options.updater.installer = m_ownInstaller.get();
    }
    // Built after the defaults above, so that it carries the final dialog and installer pointers.
    // The tray is passed as a function because start() creates it later; until then, or without
    // widgets, it yields null.
    HostCommandContext commands{m_options.http, m_options.saveDialog, [this] { return m_tray.get(); },
                                m_events.get(), m_options.updater};
    // The updater uses the same HTTP settings as the other commands, whatever its own options
    // held.
    commands.updater.http = m_options.http;
    registerHostCommands(*m_commands, commands);
    // A link the desktop opened us with reaches the client as one of our launch arguments.
    QStringList links;
    for (const QString& argument : m_options.arguments) {
        // URL schemes ignore case, so "NIVOLA:x" counts too; the link is passed on as it was
        // written.
        if (argument.startsWith(QLatin1String("nivola:"), Qt::CaseInsensitive))
            links.append(argument);
    }
    m_bridge->setLaunchLinks(links);
    if (!m_options.credentials) {
        m_ownCredentials =
            std::make_unique<client::SecretServiceCredentialStore>(QString::fromUtf8(build::kApplicationId));
        m_options.credentials = m_ownCredentials.get();
    }
}

Host::~Host()
{
    // The client's views live in the window; drop them before the window goes.
    m_client.reset();
    m_tray.reset();
    // The bridge outlives the window control, so its pointer is cleared before the control is
    // destroyed.
    m_bridge->setWindow(nullptr);
    m_windowControl.reset();
    m_window.reset();
}

// Whether local development certificates are accepted is fixed when the program is built, not at
// run time.
HttpSettings Host::defaultHttpSettings()
{
    HttpSettings settings;
    settings.allowLocalDevCertificates = NIVOLA_ALLOW_LOCAL_DEV_CERTIFICATES != 0;
    return settings;
}

client::HostBridge& Host::bridge() const
{
    return *m_bridge;
}

// On Linux this is usually ~/.local/share, then a folder named by the application id. The generic
// location doesn't depend on the name set on QCoreApplication.
QString Host::defaultLocalStoragePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QString::fromUtf8(build::kApplicationId) + QStringLiteral("/local-storage.json");
}

// Hands out borrowed pointers; whatever receives them must be gone before the Host's members are.
client::ClientEnvironment Host::clientEnvironment() const
{
    return client::ClientEnvironment{m_options.config, m_bridge.get(), m_localStorage.get(),
                                     m_sessionStorage.get(), m_options.credentials};
}

void Host::start()
{
    m_window = std::make_unique<MainWindow>();
    m_window->setTrayHostProbe(m_options.trayHostAvailable);
    m_windowControl = std::make_unique<MainWindowControl>(m_window.get());
    // Set before reloadClient(), so a client that asks the bridge for its window while being built
    // finds it.
    m_bridge->setWindow(m_windowControl.get());
    // The tray's menu is made of widgets; a process without them (some tests) has no tray.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_tray = std::make_unique<Tray>(*m_events, Tray::Hooks{
                                                       [this] { return m_window.get(); },
                                                       [this] { showMainWindow(); },
                                                       [] {
                                                           // quit() would ask the window to close,
                                                           // which only hides it.
                                                           QCoreApplication::exit(0);
                                                       },
                                                   });
    } else {
        qCWarning(lcHost) << "no tray: the process runs without widgets";
    }
    reloadClient();
    // The client is already built at this point, so the window doesn't appear empty; with a hidden
    // start it waits for showMainWindow().
    if (!startsHidden(m_options.arguments))
        m_window->showMainWindow();
}

void Host::reloadClient()
{
    // The old client goes before the factory runs, so two clients never share the window and the
    // storages.
    m_client.reset();
    m_client = m_factory(clientEnvironment(), m_window.get(), [this] {
        // Queued because the client asking for the reload may still be on the call stack; a direct
        // call would destroy it in the middle of its own code.
        QMetaObject::invokeMethod(this, &Host::reloadClient, Qt::QueuedConnection);
    });
}

void Host::showMainWindow()
{
    // Null before start(), when the call does nothing.
    if (m_window)
        m_window->showMainWindow();
}

} // namespace nivola::host
