#include "ClientRuntime.h"

#include "client/core/EngineServices.h"
#include "client/core/HostBridge.h"
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/Theme.h"

#include <nivola/BuildSettings.h>

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

Q_IMPORT_QML_PLUGIN(Nivola_CorePlugin)
Q_IMPORT_QML_PLUGIN(Nivola_ShellPlugin)

namespace nivola::client {

Q_LOGGING_CATEGORY(lcApp, "app")

ClientRuntime::ClientRuntime(ClientEnvironment environment, QQuickWindow* window, std::function<void()> reload,
                             QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_reload(std::move(reload))
{
    if (!m_env.host) {
        m_ownHost = std::make_unique<AbsentHostBridge>();
        m_env.host = m_ownHost.get();
    }
    if (!m_env.localStorage) {
        m_ownLocalStorage = std::make_unique<MemoryStorage>();
        m_env.localStorage = m_ownLocalStorage.get();
    }
    if (!m_env.sessionStorage) {
        m_ownSessionStorage = std::make_unique<MemoryStorage>();
        m_env.sessionStorage = m_ownSessionStorage.get();
    }
    if (!m_env.credentials) {
        m_ownCredentials = std::make_unique<SecretServiceCredentialStore>(QString::fromUtf8(build::kApplicationId));
        m_env.credentials = m_ownCredentials.get();
    }

    m_theme = new Theme(this);

    if (window)
        createRootView(window);
}

ClientRuntime::~ClientRuntime()
{
    // Views go first: they bind to the stores and services below.
    delete m_root;
    m_engine.reset();
}

bool ClientRuntime::isHostPresent() const
{
    return m_env.host->isPresent();
}

void ClientRuntime::requestReload()
{
    if (m_reload)
        m_reload();
}

void ClientRuntime::createRootView(QQuickWindow* window)
{
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    registerEngineService(m_engine.get(), m_theme);

    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Nivola/Shell/qml/AppRoot.qml")));
    QObject* object = component.beginCreate(m_engine->rootContext());
    m_root = qobject_cast<QQuickItem*>(object);
    if (!m_root) {
        qCCritical(lcApp) << "cannot create the root view:" << component.errorString();
        delete object;
        return;
    }
    m_root->setParentItem(window->contentItem());
    component.completeCreate();
}

} // namespace nivola::client
