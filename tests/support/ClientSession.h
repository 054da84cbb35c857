#pragma once

#include "DevService.h"
#include "TestSupport.h"
#include "Waits.h"

#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/shell/ClientRuntime.h"

#include <QQuickWindow>
#include <QUuid>

#include <memory>

namespace nivola::test {

// A client runtime against the local service with storage and a keyring entry of its own, as a
// second device of a user would have, optionally shown in a window.
struct ClientSession
{
    client::AuthResponse auth;
    std::unique_ptr<QQuickWindow> window;
    client::MemoryStorage local;
    std::unique_ptr<client::SecretServiceCredentialStore> credentials;
    std::unique_ptr<client::ClientRuntime> runtime;

    // Work the runtime leaves waiting (requests, hub calls) resumes through the event loop, finds
    // the runtime gone and ends; delivering that here keeps its coroutine frames from outliving
    // the test.
    ~ClientSession()
    {
        runtime.reset();
        postedEventsDelivered();
    }

    // Builds the runtime (English texts) without signing in.
    void create(const DevService& service, bool withWindow = false)
    {
        credentials = std::make_unique<client::SecretServiceCredentialStore>(
            QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (withWindow) {
            window = std::make_unique<QQuickWindow>();
            window->resize(1280, 800);
            window->show();
        }
        runtime = std::make_unique<client::ClientRuntime>(
            client::ClientEnvironment{client::ClientConfig(service.origin(), service.origin()), nullptr,
                                      &local, nullptr, credentials.get()},
            window.get());
        runtime->settings()->setLocalePreference(QStringLiteral("en"));
    }

    void signIn(const client::AuthResponse& account)
    {
        auth = account;
        await(runtime->session()->setAuth(auth));
    }
};

// A name no other test run uses.
inline QString uniqueName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace nivola::test
