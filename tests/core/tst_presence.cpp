/*
 * Drives a complete ClientRuntime against a locally started service and checks that one change of
 * presence or profile arrives everywhere it is kept: session user, member list, cached messages,
 * local storage and the service. For each test, init() registers a new account, signs in, waits
 * for the hub to settle and fills one server with two members; cleanup() signs out and takes the
 * runtime apart. The tests then set the hub status or plant a fault by hand, await the operation
 * and read the stores directly.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/StorageKeys.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/session/SessionStore.h"
#include "client/core/session/UserPresence.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;

// The user's own presence and profile changes, against the local service.
class TestPresence : public QObject
{
    Q_OBJECT
private slots:
    // The service starts once and is shared by the tests, so its accounts and counters outlive
    // each one; init() allows for that.
    void initTestCase() { QVERIFY(m_service.start()); }

    void init()
    {
        // "p" and 12 hexadecimal digits give a name that does not collide with accounts registered
        // by earlier tests or table rows.
        const QString name = QStringLiteral("p") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const auto registered = registerAccount(m_service, name, QStringLiteral("correct horse"));
        QCOMPARE(registered.status, 200);
        m_auth = *AuthResponse::fromJson(registered.json());
        // A random suffix gives each test its own entry name in the secret service, apart from
        // other tests and runs.
        m_credentials = std::make_unique<SecretServiceCredentialStore>(
            QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The runtime receives plain pointers to m_local and m_credentials, so both must outlive
        // it. m_local is the same object throughout and is not cleared here.
        m_runtime = std::make_unique<ClientRuntime>(
            ClientEnvironment{ClientConfig(m_service.origin(), m_service.origin()), nullptr, &m_local,
                              nullptr, m_credentials.get()},
            nullptr);
        // Cleared before signing in, so that the wait below counts only the PATCH this sign-in
        // causes. Clearing later could wipe out that very count and let the wait time out.
        http("DELETE", m_service.url("/__test/counters"));
        await(m_runtime->session()->setAuth(m_auth));
        // Signing in starts the hub, whose start publishes the stored preference. That request
        // must have landed before a test steers the hub status by hand, or it can overtake the
        // test's own and leave the service with the preference where "offline" was sent.
        QVERIFY(QTest::qWaitFor(
            [this] {
                return m_runtime->hubStatus()->status() == QLatin1String("connected") &&
                       http("GET", m_service.url("/__test/counters"))
                               .json()
                               .value("PATCH /api/users/me")
                               .toInt() >= 1;
            },
            scaledTimeout(10000)));
        const auto member = [](const QString& id) {
            return MemberInfo::fromJson({{"userId", id}, {"displayName", "Someone"}, {"status", "online"}});
        };
        // The order matters: the tests take first() as the user's own entry and last() as the
        // other person's.
        m_runtime->servers()->setMembers(QStringLiteral("s1"),
                                         {member(m_auth.user.id), member(QStringLiteral("other"))});
    }

    // The order is fixed: sign out while the runtime still exists, destroy it, let its pending
    // continuations finish, and only then release the credential store it pointed to.
    void cleanup()
    {
        await(m_runtime->session()->logout());
        m_runtime.reset();
        // What the runtime left waiting resumes through the event loop and ends.
        QVERIFY(nivola::test::postedEventsDelivered());
        m_credentials.reset();
    }

    // "shown" is what others see. With the hub down or failed it is "offline" whatever was chosen;
    // while connecting or connected it is the choice itself.
    void choosingAPresence_data()
    {
        QTest::addColumn<QString>("hub");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hub down") << "disconnected"
                                  << "dnd"
                                  << "offline";
        QTest::newRow("hub failed") << "error"
                                    << "idle"
                                    << "offline";
        QTest::newRow("hub connecting") << "connecting"
                                        << "idle"
                                        << "idle";
        QTest::newRow("hub up") << "connected"
                                << "dnd"
                                << "dnd";
    }
    void choosingAPresence()
    {
        QFETCH(QString, hub);
        QFETCH(QString, choice);
        QFETCH(QString, shown);
        // Overrides the "connected" that init() waited for, without touching the real connection.
        m_runtime->hubStatus()->setStatus(hub);
        await(m_runtime->presence()->setPresence(choice));

        // The choice is stored as made even when something else is shown: with the hub down "dnd"
        // is kept while "offline" is displayed, so the choice is not lost.
        QCOMPARE(m_local.value(QString(storage_keys::kPresencePreference)), choice);
        QCOMPARE(m_runtime->session()->user()->status, shown);
        QCOMPARE(m_runtime->servers()->members("s1").first().status, shown);
        // The other member must keep its status; a change applied to the whole list would show
        // here.
        QCOMPARE(m_runtime->servers()->members("s1").last().status, QStringLiteral("online"));
        // The service receives the shown status and not the choice. This goes over HTTP, so it
        // works in the rows where the hub counts as down.
        QCOMPARE(serverSideStatus(), shown);
        QVERIFY(m_runtime->toasts()->toasts().isEmpty());
    }

    void aRefusedPresenceKeepsTheLocalChange()
    {
        m_runtime->hubStatus()->setStatus("connected");
        // Planted only now, after init() has seen the sign-in's own PATCH arrive, so that it is
        // the request from setPresence() that meets the 500.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "PATCH"}, {"path", "/api/users/me"}, {"status", 500}, {"body", QJsonObject{}}});
        await(m_runtime->presence()->setPresence("idle"));
        // The local change is not rolled back when the service refuses it; the user is told
        // through a single toast.
        QCOMPARE(m_runtime->session()->user()->status, QStringLiteral("idle"));
        QCOMPARE(m_runtime->toasts()->toasts().size(), 1);
        // Compared through the localizer, so the test does not depend on the language in use.
        QCOMPARE(m_runtime->toasts()->toasts().first().message,
                 m_runtime->localizer()->translate("presence.error.updateFailed"));
    }

    void publishingTheStoredPreference()
    {
        m_runtime->presencePreference()->setPreference("dnd");
        // Takes no argument: the status sent is the preference stored on the line above, and the
        // member list follows along with the service.
        await(m_runtime->presence()->publishPresencePreference());
        QCOMPARE(serverSideStatus(), QStringLiteral("dnd"));
        QCOMPARE(m_runtime->servers()->members("s1").first().status, QStringLiteral("dnd"));
    }

    void profileUpdatesReachEveryStore()
    {
        // The other user's message quotes one of mine.
        const auto message = [](const QString& id, const QString& authorId, const QJsonObject& replyTo) {
            QJsonObject record{{"id", id},
                               {"channelId", "c1"},
                               {"authorId", authorId},
                               {"authorDisplayName", "Someone"},
                               {"authorAvatarUrl", "http://x/old.png"},
                               {"authorUsername", "someone"},
                               {"content", "hi"},
                               {"createdAt", "2026-01-01T00:00:00Z"}};
            // Without a quoted message the key is left out entirely, so the parser sees no reply
            // instead of an empty one.
            if (!replyTo.isEmpty())
                record.insert("replyTo", replyTo);
            return ChannelMessage::fromJson(record);
        };
        // m1 is the user's own message and m2 is the other person's, quoting m1. The author's name
        // is thus held twice, and a rename has to reach the quote as well.
        m_runtime->messages()->setMessages(
            "c1",
            {message("m1", m_auth.user.id, {}), message("m2", "other",
                                                        {{"id", "m1"},
                                                         {"authorId", m_auth.user.id},
                                                         {"authorDisplayName", "Someone"},
                                                         {"content", "hi"}})},
            false, std::nullopt);

        m_runtime->presence()->applyUserProfileUpdate({{"userId", m_auth.user.id},
                                                       {"displayName", "Renamed"},
                                                       {"avatarUrl", "http://x/a.png"},
                                                       {"username", "renamed"}});
        // This update has an explicit null for the avatar and no username at all. The two mean
        // different things: null clears the field, an absent key leaves it alone.
        m_runtime->presence()->applyUserProfileUpdate(
            {{"userId", "other"}, {"displayName", "Other Renamed"}, {"avatarUrl", QJsonValue::Null}});
        QCOMPARE(m_runtime->session()->user()->displayName, QStringLiteral("Renamed"));
        QCOMPARE(m_runtime->session()->user()->avatarUrl, std::optional<QString>("http://x/a.png"));
        QCOMPARE(m_runtime->session()->user()->username, QStringLiteral("renamed"));
        QCOMPARE(m_runtime->servers()->members("s1").first().displayName, QStringLiteral("Renamed"));
        QCOMPARE(m_runtime->servers()->members("s1").last().displayName, QStringLiteral("Other Renamed"));
        // The stored user follows, so a restart shows the new name.
        QVERIFY(m_local.value(QString(storage_keys::kUser))->contains("Renamed"));

        const QList<ChannelMessage> messages = m_runtime->messages()->messages("c1");
        QCOMPARE(messages.at(0).authorDisplayName, QStringLiteral("Renamed"));
        QCOMPARE(messages.at(0).authorAvatarUrl, std::optional<QString>("http://x/a.png"));
        QCOMPARE(messages.at(0).authorUsername, QStringLiteral("renamed"));
        // The quote inside m2 carries its own copy of the author's name, which must change
        // although m2 was written by someone else.
        QCOMPARE(messages.at(1).replyTo->authorDisplayName, QStringLiteral("Renamed"));
        // A removed avatar is removed; a name that does not come along stays.
        QCOMPARE(messages.at(1).authorDisplayName, QStringLiteral("Other Renamed"));
        QCOMPARE(messages.at(1).authorAvatarUrl, std::nullopt);
        QCOMPARE(messages.at(1).authorUsername, QStringLiteral("someone"));
    }

private:
    // Asks the service directly with the token from registration, bypassing the runtime, so the
    // answer cannot come from the client's own state.
    QString serverSideStatus()
    {
        return http("GET", m_service.api("/users/me"), {}, bearer(m_auth.accessToken))
            .json()
            .value("status")
            .toString();
    }

    // Members are destroyed from the bottom up, so even without cleanup() the runtime goes before
    // the credentials, the storage and the service it uses.
    DevService m_service;
    MemoryStorage m_local;
    AuthResponse m_auth;
    std::unique_ptr<SecretServiceCredentialStore> m_credentials;
    std::unique_ptr<ClientRuntime> m_runtime;
};

QTEST_MAIN(TestPresence)
#include "tst_presence.moc"
