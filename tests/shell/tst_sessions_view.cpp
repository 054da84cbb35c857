/*
 * Shows the sessions section of a signed-in account in a real window and revokes sessions through
 * its view model against a local service. One registration and two further logins give the account
 * three sessions; the registration's tokens go into a credential store from which the client
 * runtime starts. The test first revokes one session, then the others, and at the end asks the
 * service itself whether the revoked refresh tokens are dead.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/StorageKeys.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ActiveSessionsViewModel.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;

class TestSessionsView : public QObject
{
    Q_OBJECT
private slots:
    void listAndRevokeSessions()
    {
        DevService service;
        QVERIFY(service.start());
        const auto registered =
            registerAccount(service, QStringLiteral("frank"), QStringLiteral("correct horse"));
        QStringList otherRefreshTokens;
        // Each login opens another session, so with the one from registration the list must hold
        // three. The refresh tokens are kept for the last check.
        for (int i = 0; i < 2; ++i)
            otherRefreshTokens << httpJson("POST", service.api("/auth/login"),
                                           {{"identifier", "frank"}, {"password", "correct horse"}})
                                      .json()
                                      .value("refreshToken")
                                      .toString();

        MemoryStorage local;
        // A random suffix gives each run a credential service name of its own, so it neither reads
        // nor overwrites entries of other runs.
        SecretServiceCredentialStore credentials(QStringLiteral("com.brennic.nivola.test.") +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Both tokens must be stored before the runtime is built, because this test makes no
        // setAuth call that would sign the client in later.
        await(credentials.writeToken(QString(storage_keys::kAccessToken),
                                     registered.json().value("accessToken").toString()));
        await(credentials.writeToken(QString(storage_keys::kRefreshToken),
                                     registered.json().value("refreshToken").toString()));

        QQuickWindow window;
        window.resize(900, 600);
        window.show();
        ClientRuntime runtime(
            {ClientConfig(service.origin(), service.origin()), nullptr, &local, nullptr, &credentials},
            &window);
        runtime.settings()->setLocalePreference("en");

        QQmlComponent component(runtime.engine());
        component.setData("import QtQuick\nimport Nivola.Core\nimport Nivola.Shell\n"
                          "Rectangle { anchors.fill: parent; color: Theme.baseBackground\n"
                          "ActiveSessionsSection { x: 32; y: 32; width: parent.width - 64 } }",
                          QUrl());
        // setParentItem below sets just the visual parent, so the pointer remains the owner.
        // Declared after the runtime, the page is destroyed before the engine that made it.
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(page, qPrintable(component.errorString()));
        page->setParentItem(window.contentItem());
        auto* vm = page->findChild<ActiveSessionsViewModel*>(QStringLiteral("activeSessionsViewModel"));
        QVERIFY(vm);

        QTRY_COMPARE(vm->sessions().size(), 3);
        int current = 0;
        QString other;
        for (const QVariant& row : vm->sessions()) {
            if (row.toMap().value("isCurrent").toBool())
                ++current;
            else
                other = row.toMap().value("id").toString();
            QVERIFY(!row.toMap().value("lastSeen").toString().isEmpty());
        }
        // Exactly one of the three rows is the client's own session; the loop leaves the id of one
        // of the other two in other.
        QCOMPARE(current, 1);
        QVERIFY(vm->canRevokeOthers());
        QDir().mkpath(QStringLiteral(NIVOLA_SCREENSHOT_DIR));
        QCoreApplication::processEvents();
        QVERIFY(window.grabWindow().save(QStringLiteral(NIVOLA_SCREENSHOT_DIR "/sessions-900-en.png")));

        // Revoking one foreign session takes the list from three to two. The size is compared
        // right after the await, so the list must be up to date when the call finishes.
        await(vm->revokeSession(other));
        QCOMPARE(vm->sessions().size(), 2);
        QCOMPARE(runtime.toasts()->toasts().last().message, QStringLiteral("Session revoked."));

        await(vm->revokeOthers());
        QCOMPARE(vm->sessions().size(), 1);
        QVERIFY(!vm->canRevokeOthers());
        QCOMPARE(runtime.toasts()->toasts().last().message, QStringLiteral("Other sessions revoked."));
        // One token was revoked singly and the other in bulk; the service must refuse to refresh
        // either.
        for (const QString& token : otherRefreshTokens)
            QCOMPARE(httpJson("POST", service.api("/auth/refresh"), {{"token", token}}).status, 401);
        // The entries sit in the secret service and not in this process, so they have to be
        // removed by hand.
        await(credentials.removeToken(QString(storage_keys::kAccessToken)));
        await(credentials.removeToken(QString(storage_keys::kRefreshToken)));
    }
};

QTEST_MAIN(TestSessionsView)
#include "tst_sessions_view.moc"
