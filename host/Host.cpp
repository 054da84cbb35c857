#include "Host.h"

#include "CommandDispatcher.h"
#include "DesktopHostBridge.h"
#include "EventHub.h"
#include "HostCommands.h"
#include "LaunchOptions.h"
#include "MainWindow.h"
#include "MainWindowControl.h"

#include "client/core/FileStorage.h"
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"

#include <nivola/BuildSettings.h>

#include <QStandardPaths>

namespace nivola::host {

Host::Host(Options options, ClientFactory factory, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_factory(std::move(factory)),
      m_commands(std::make_unique<CommandDispatcher>()), m_events(std::make_unique<EventHub>()),
      m_bridge(std::make_unique<DesktopHostBridge>(*m_commands, *m_events)),
      m_sessionStorage(std::make_unique<client::MemoryStorage>())
{
    const QString path =
        m_options.localStoragePath.isEmpty() ? defaultLocalStoragePath() : m_options.localStoragePath;
    m_localStorage = std::make_unique<client::FileStorage>(path);
    registerHostCommands(*m_commands);
    // A link the desktop opened us with reaches the client as one of our launch arguments.
    QStringList links;
    for (const QString& argument : m_options.arguments) {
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
    m_bridge->setWindow(nullptr);
    m_windowControl.reset();
    m_window.reset();
}

client::HostBridge& Host::bridge() const
{
    return *m_bridge;
}

QString Host::defaultLocalStoragePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QString::fromUtf8(build::kApplicationId) + QStringLiteral("/local-storage.json");
}

client::ClientEnvironment Host::clientEnvironment() const
{
    return client::ClientEnvironment{m_options.config, m_bridge.get(), m_localStorage.get(),
                                     m_sessionStorage.get(), m_options.credentials};
}

void Host::start()
{
    m_window = std::make_unique<MainWindow>();
    m_windowControl = std::make_unique<MainWindowControl>(m_window.get());
    m_bridge->setWindow(m_windowControl.get());
    reloadClient();
    if (!startsHidden(m_options.arguments))
        m_window->showMainWindow();
}

void Host::reloadClient()
{
    m_client.reset();
    m_client = m_factory(clientEnvironment(), m_window.get(), [this] {
        QMetaObject::invokeMethod(this, &Host::reloadClient, Qt::QueuedConnection);
    });
}

void Host::showMainWindow()
{
    if (m_window)
        m_window->showMainWindow();
}

} // namespace nivola::host
