#pragma once

#include "client/core/ClientEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <memory>

class QQmlEngine;

class QQuickWindow;

namespace nivola::client {

class Theme;

// One running client: its stores, services, QML engine and root view. Reloading the client
// means destroying this object and creating a fresh one in the same window; storage, the host
// bridge and the window belong to whoever created it and live on.
class ClientRuntime : public QObject
{
    Q_OBJECT
public:
    // `window` may be null for a runtime without views (tests of stores and services).
    ClientRuntime(ClientEnvironment environment, QQuickWindow* window, std::function<void()> reload = {},
                  QObject* parent = nullptr);
    ~ClientRuntime() override;

    [[nodiscard]] const ClientConfig& config() const { return m_env.config; }
    [[nodiscard]] HostBridge& host() const { return *m_env.host; }
    [[nodiscard]] bool isHostPresent() const;
    [[nodiscard]] KeyValueStorage& localStorage() const { return *m_env.localStorage; }
    [[nodiscard]] KeyValueStorage& sessionStorage() const { return *m_env.sessionStorage; }
    [[nodiscard]] CredentialStore& credentials() const { return *m_env.credentials; }

    [[nodiscard]] Theme* theme() const { return m_theme; }
    [[nodiscard]] QQmlEngine* engine() const { return m_engine.get(); }
    [[nodiscard]] QQuickItem* rootItem() const { return m_root; }

    // Asks the owner to replace this runtime with a fresh one. Owners replace it once the current
    // call stack has unwound, never inside this call.
    void requestReload();

private:
    void createRootView(QQuickWindow* window);

    ClientEnvironment m_env;
    std::function<void()> m_reload;
    // Stand-ins for what the creator did not provide (a client without the host).
    std::unique_ptr<HostBridge> m_ownHost;
    std::unique_ptr<KeyValueStorage> m_ownLocalStorage;
    std::unique_ptr<KeyValueStorage> m_ownSessionStorage;
    std::unique_ptr<CredentialStore> m_ownCredentials;

    Theme* m_theme = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_root;
};

} // namespace nivola::client
