/*
 * Checks how a client session begins, is restored and ends, and how links feed into it. The first
 * tests put a SessionStore over in-memory storages and a credential store, so they need no server.
 * The link tests first check parsing alone, then start a DevService and drive a Host or a
 * ClientRuntime against it over HTTP, where a handoff code becomes a signed-in user and an invite
 * is passed on. Order matters throughout: storages and credentials are declared before the objects
 * that point at them, and spies and counters start just before the step they measure.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/StorageKeys.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/HandoffExchange.h"
#include "client/core/session/LinkTargets.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ClientRuntime.h"
#include "host/EventHub.h"
#include "host/Host.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;

namespace {
// A new UUID on each call gives each credential store its own service name, so tokens written by
// one test, or left by an earlier run, are not found by another.
QString uniqueService()
{
    return QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    // Signs in, replaces the sign-out steps with recorders, signs out, and then compares the
    // recorded order and what is left in each storage.
    void signOutRunsInItsFixedOrder()
    {
        MemoryStorage local, sessionStorage;
        SecretServiceCredentialStore credentials(uniqueService());
        SessionStore session(&credentials, &local, &sessionStorage, nullptr);
        AuthResponse auth{QStringLiteral("a.b.c"), QStringLiteral("refresh"),
                          CurrentUser::fromJson({{"id", "u1"}})};
        await(session.setAuth(auth));
        QVERIFY(session.isAuthenticated());
        // Reading the refresh token back proves that setAuth stored it; without this, the checks
        // for missing tokens at the end could pass for nothing.
        QCOMPARE(await(credentials.readToken(QString(storage_keys::kRefreshToken))),
                 QStringLiteral("refresh"));
        // One entry goes into each storage, to show what sign-out clears: the voice entry must go,
        // the settings must stay.
        sessionStorage.setValue(QString(storage_keys::kVoiceResume), QStringLiteral("{}"));
        local.setValue(QString(storage_keys::kSettings), QStringLiteral("{}"));

        QStringList calls;
        // Builds a recorder for one step. The name is captured by value because the parameter is
        // gone once note returns; the other captures are locals that are still alive when logout
        // runs the steps.
        const auto note = [&](const char* step) {
            return [&calls, &local, &session, step] {
                // Each step also records whether the stored session was already gone.
                calls << QString::fromLatin1(step) +
                             (local.value(QString(storage_keys::kUser)) ? "+stored" : "") +
                             (session.isAuthenticated() ? "+in" : "");
            };
        };
        // The first two steps run while the stored user is still there. The nested list holds the
        // resets, which run in the order given after that entry is gone.
        session.setSignOutSteps({note("leaveVoice"),
                                 note("stopSignalR"),
                                 {note("presence"), note("servers"), note("workspace")}});
        // Attached after setAuth, so the signal from signing in is not counted.
        QSignalSpy changed(&session, &SessionStore::changed);
        await(session.logout());

        // The suffixes pin down when state disappears. "+stored" is missing from the third entry
        // on, so the stored user is removed between stopSignalR and presence. "+in" is on all
        // five, so the session still counts as signed in until the last reset has run.
        QCOMPARE(calls, (QStringList{"leaveVoice+stored+in", "stopSignalR+stored+in", "presence+in",
                                     "servers+in", "workspace+in"}));
        QVERIFY(!session.isAuthenticated());
        QVERIFY(!session.user());
        // Listeners hear of the whole sign-out once, not once for each thing cleared.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!await(credentials.readToken(QString(storage_keys::kAccessToken))));
        QVERIFY(!await(credentials.readToken(QString(storage_keys::kRefreshToken))));
        QVERIFY(!sessionStorage.value(QString(storage_keys::kVoiceResume)));
        QVERIFY2(local.value(QString(storage_keys::kSettings)), "settings outlive a sign-out");
    }

    // An empty storedUser or accessToken means the entry is not written at all. The displayName
    // column is compared just for rows that end signed in.
    void restoringTheSession_data()
    {
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("valid") << R"({"id":"u1","displayName":"Ayşe","status":"dnd"})"
                               << "a.b.c" << true << "Ayşe";
        QTest::newRow("not JSON") << "{\"id\":"
                                  << "a.b.c" << false << "";
        // Fields of the wrong type do not reject the stored user: the session is restored, the
        // array given as a display name reads as empty, and the other fields fall back to
        // defaults.
        QTest::newRow("wrong field types")
            << R"({"id":5,"displayName":["x"],"allowDirectMessagesFromNonFriends":"no"})"
            << "a.b.c" << true << "";
        QTest::newRow("no token") << R"({"id":"u1"})"
                                  << "" << false << "";
        // Three spaces are not an empty string, so this token really is stored, and it is
        // initFromStorage that has to treat it as no token.
        QTest::newRow("blank token") << R"({"id":"u1"})"
                                     << "   " << false << "";
        QTest::newRow("no user") << ""
                                 << "a.b.c" << false << "";
    }
    void restoringTheSession()
    {
        QFETCH(QString, storedUser);
        QFETCH(QString, accessToken);
        QFETCH(bool, signedIn);
        QFETCH(QString, displayName);
        MemoryStorage local, sessionStorage;
        SecretServiceCredentialStore credentials(uniqueService());
        if (!storedUser.isEmpty())
            local.setValue(QString(storage_keys::kUser), storedUser);
        if (!accessToken.isEmpty())
            await(credentials.writeToken(QString(storage_keys::kAccessToken), accessToken));
        SessionStore session(&credentials, &local, &sessionStorage, nullptr);
        await(session.initFromStorage());
        QCOMPARE(session.isAuthenticated(), signedIn);
        if (signedIn) {
            QCOMPARE(session.user()->displayName, displayName);
            // "dnd" comes from the valid row. The row with wrong field types has no status, and a
            // missing one reads as "offline".
            QVERIFY(session.user()->status == "dnd" || session.user()->status == "offline");
            // True for both signed-in rows: one leaves the field out and the other holds the
            // string "no", which is not a boolean and so does not switch it off.
            QVERIFY(session.user()->allowDirectMessagesFromNonFriends);
        }
        // Takes back the token written above, so that it does not stay behind under this test's
        // random service name.
        await(credentials.removeToken(QString(storage_keys::kAccessToken)));
    }

    void linkTargets_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<QString>("invite");
        QTest::newRow("invite") << QStringList{"nivola://invite/abc"} << ""
                                << "abc";
        // With three slashes the host is empty and "invite" is part of the path, so the link does
        // not match.
        QTest::newRow("invite with slashes") << QStringList{"nivola:///invite//abc"} << ""
                                             << "";
        QTest::newRow("handoff and invite") << QStringList{"nivola://auth?code=x&invite=abc"} << "x"
                                            << "abc";
        // %20 decodes to a space, which counts as no code, yet the invite in the same link is
        // still used.
        QTest::newRow("blank code") << QStringList{"nivola://auth?code=%20&invite=abc"} << ""
                                    << "abc";
        // Scheme and host match in either case, while the code keeps its own: "Q1" must not become
        // "q1".
        QTest::newRow("upper-case scheme and host") << QStringList{"NIVOLA://INVITE/Q1"} << ""
                                                    << "Q1";
        QTest::newRow("other host") << QStringList{"nivola://settings/x"} << ""
                                    << "";
        QTest::newRow("other scheme") << QStringList{"https://invite/abc"} << ""
                                      << "";
        QTest::newRow("garbage, then a link") << QStringList{"::::", "nivola://invite/z"} << ""
                                              << "z";
        // Links are not merged: once the first gives an invite, the handoff code in the second is
        // ignored.
        QTest::newRow("first useful link wins")
            << QStringList{"nivola://invite/a", "nivola://auth?code=b"} << ""
            << "a";
    }
    void linkTargets()
    {
        QFETCH(QStringList, links);
        const LinkTargets targets = parseLinkTargets(links);
        QTEST(targets.handoffCode, "handoff");
        QTEST(targets.inviteCode, "invite");
    }

    // A desktop link that started the process signs the user in and asks for its invite.
    void aLaunchLinkSignsIn()
    {
        DevService service;
        QVERIFY(service.start());
        const auto registered = registerAccount(service, QStringLiteral("gail"));
        const QString userId = registered.json().value("user").toObject().value("id").toString();
        // The service's test route issues a handoff code for this user id; the launch link below
        // carries it.
        const QString code = httpJson("POST", service.url("/__test/handoff-codes"), {{"userId", userId}})
                                 .json()
                                 .value("code")
                                 .toString();

        QTemporaryDir dir;
        SecretServiceCredentialStore credentials(uniqueService());
        nivola::host::Host::Options options;
        // Laid out like a process's argument list, with the program name first and the link after
        // it.
        options.arguments = {QStringLiteral("nivola"),
                             QStringLiteral("nivola://auth?code=%1&invite=abc").arg(code)};
        options.config = ClientConfig(service.origin(), service.origin());
        options.localStoragePath = dir.filePath(QStringLiteral("local.json"));
        options.credentials = &credentials;
        QStringList invites;
        // The host calls this factory to build its client. The invite handler is connected before
        // the runtime is handed back, so an invite requested during start-up is not missed. The
        // result is typed as QObject, hence the cast after start.
        nivola::host::Host host(std::move(options), [&invites](ClientEnvironment environment, QQuickWindow*,
                                                               std::function<void()> reload) {
            auto runtime =
                std::make_unique<ClientRuntime>(std::move(environment), nullptr, std::move(reload));
            QObject::connect(runtime.get(), &ClientRuntime::inviteRequested,
                             [&invites](const QString& invite) { invites << invite; });
            return std::unique_ptr<QObject>(std::move(runtime));
        });
        host.start();
        auto* runtime = qobject_cast<ClientRuntime*>(host.client());
        // The code is exchanged over HTTP after start returns, so this polls while events are
        // processed instead of checking once.
        QTRY_VERIFY(runtime->session()->isAuthenticated());
        QCOMPARE(runtime->session()->user()->username, QStringLiteral("gail"));
        QTRY_COMPARE(invites, QStringList{"abc"});

        // An invite link arriving while signed out waits for the next sign-in.
        await(runtime->session()->logout());
        // Arrives through the host's event hub, as a link opened while the client is running
        // would. It must be held in pendingInvite and leave the list of requested invites at one.
        host.events().emitEvent(QStringLiteral("deep-link://new-url"), QJsonArray{"nivola://invite/later"});
        QCOMPARE(runtime->pendingInvite(), QStringLiteral("later"));
        QCOMPARE(invites.size(), 1);
        // The account was registered above without naming a password, so this login relies on
        // registerAccount's default being the same one.
        const auto login = httpJson("POST", service.api("/auth/login"),
                                    {{"identifier", "gail"}, {"password", "correct horse"}});
        // Signing in releases the held invite. The checks below do not poll, so it must have been
        // requested by the time setAuth completes.
        await(runtime->session()->setAuth(*AuthResponse::fromJson(login.json())));
        QCOMPARE(invites, (QStringList{"abc", "later"}));
        QVERIFY(runtime->pendingInvite().isEmpty());
        await(runtime->session()->logout());
    }

    void handoffCodesAreExchangedOnce()
    {
        DevService service;
        QVERIFY(service.start());
        const auto registered =
            registerAccount(service, QStringLiteral("erin"), QStringLiteral("correct horse"));
        const QString userId = registered.json().value("user").toObject().value("id").toString();
        const QString code = httpJson("POST", service.url("/__test/handoff-codes"), {{"userId", userId}})
                                 .json()
                                 .value("code")
                                 .toString();

        SecretServiceCredentialStore credentials(uniqueService());
        ClientRuntime runtime(
            {ClientConfig(service.origin(), service.origin()), nullptr, nullptr, nullptr, &credentials},
            nullptr);
        QStringList invites;
        runtime.handoff()->setInviteOpener([&](const QString& invite) { invites << invite; });
        // The totals below, 1 and then 3, count from this reset; the counters are not cleared
        // again between them.
        http("DELETE", service.url("/__test/counters"));

        // Delivered twice at once (page address and desktop link), then again later.
        auto first = runtime.handoff()->exchange(code, QStringLiteral("abc"));
        // Started before the first call is awaited, so the code has to be remembered when an
        // exchange begins, not when it ends.
        auto second = runtime.handoff()->exchange(code, QStringLiteral("abc"));
        await(std::move(first));
        await(std::move(second));
        await(runtime.handoff()->exchange(code, QStringLiteral("abc")));
        QCOMPARE(http("GET", service.url("/__test/counters"))
                     .json()
                     .value("POST /api/auth/handoff/exchange")
                     .toInt(),
                 1);
        QVERIFY(runtime.session()->isAuthenticated());
        QCOMPARE(runtime.session()->user()->username, QStringLiteral("erin"));
        // Three deliveries of the same code and invite open the invite once.
        QCOMPARE(invites, QStringList{"abc"});

        // A failed code is forgotten, so it can be tried again, and each failure is shown.
        await(runtime.handoff()->exchange(QStringLiteral("expired-code")));
        await(runtime.handoff()->exchange(QStringLiteral("expired-code")));
        // The one successful exchange plus two attempts with the expired code make 3. Had the
        // failed code been remembered like the good one, the total would stop at 2.
        QCOMPARE(http("GET", service.url("/__test/counters"))
                     .json()
                     .value("POST /api/auth/handoff/exchange")
                     .toInt(),
                 3);
        // Two failures give two toasts, so equal messages are not merged, and the successful
        // exchange added none.
        QCOMPARE(runtime.toasts()->toasts().size(), 2);
        QCOMPARE(runtime.toasts()->toasts().first().type, QStringLiteral("error"));
        QCOMPARE(runtime.toasts()->toasts().first().message,
                 runtime.localizer()->translate(QStringLiteral("errors.api.auth.handoff_code_invalid")));
        await(runtime.session()->logout());
    }
};

// Creates the application object whose event loop the network replies and the polling checks
// depend on.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
