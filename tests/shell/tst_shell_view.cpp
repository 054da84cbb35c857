/*
 * Tests the client's shell at three levels: inside a real Host, as a ClientRuntime without one,
 * and as single classes driven through small recording doubles. The host tests that replace a
 * command register their handler before start(), so that calls made during startup already reach
 * it. Window tests find QML items by object name and wait for them to be shown, and several save
 * screenshots on the way. One credential store is shared through the test class, so the tests that
 * sign in with it also log out before they end.
 */
#include "client/community/ServerService.h"
#include "client/core/FileStorage.h"
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/StorageKeys.h"
#include "client/core/WindowControl.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/api/RealtimeControl.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ExternalLinkStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/QuickSwitcher.h"
#include "client/shell/ReconnectAction.h"
#include "client/shell/SignedInScope.h"
#include "client/shell/StartupUpdateFlow.h"
#include "client/shell/TitleBarController.h"
#include "host/AppUpdater.h"
#include "host/CommandDispatcher.h"
#include "host/EventHub.h"
#include "host/Host.h"
#include "host/MainWindow.h"
#include "host/Tray.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorosignal.h>

using namespace nivola::client;
using nivola::host::Host;
using nivola::test::await;
using nivola::test::findItem;

namespace {

bool shown(QQuickWindow& window, const char* name)
{
    return nivola::test::isShown(window, name);
}

// QVERIFY returns from the function it stands in, so a failure here marks the test as failed but
// the calling test carries on with its next line.
void screenshot(QQuickWindow& window, const QString& name)
{
    QVERIFY(nivola::test::frameDrawn(window));
    QVERIFY(nivola::test::saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
}

// Stands in for the real window and logs the calls in order. toggleMaximize flips the state
// without emitting resized, which leaves it to the test to send that signal.
class RecordingWindow final : public WindowControl
{
public:
    void minimize() override { calls << "minimize"; }
    void toggleMaximize() override
    {
        calls << "toggleMaximize";
        maximized = !maximized;
    }
    [[nodiscard]] bool isMaximized() const override { return maximized; }
    void startMove() override { calls << "startMove"; }
    void close() override { calls << "close"; }
    QStringList calls;
    // Public so that a test can change the state without going through the controller and see when
    // the controller reads it again.
    bool maximized = false;
};

// A hub restart that finishes only when the test says so.
class SlowRealtime final : public RealtimeControl
{
public:
    QCoro::Task<> restartSignalR() override
    {
        ++restarts;
        // The coroutine sleeps here until the gate times out. Until then restarts is ahead of
        // finished, and the difference is the number of restarts still waiting.
        co_await qCoro(&gate, &QTimer::timeout);
        ++finished;
    }
    void stopSignalR() override {}
    QTimer gate;
    int restarts = 0;
    int finished = 0;
};

// Builds a host on the given storage file and credential store, but does not start it, so a test
// can still register commands. The credential store is passed as a plain pointer and must outlive
// the host.
std::unique_ptr<Host> makeHost(const QString& storagePath, nivola::client::CredentialStore* credentials,
                               std::optional<ClientConfig> config = std::nullopt,
                               std::optional<nivola::host::UpdaterSettings> updater = std::nullopt,
                               QStringList arguments = {QStringLiteral("nivola")})
{
    Host::Options options;
    // Without a service of its own, a host must not reach one that happens to run on the
    // development port (scripts/run): nothing listens on the discard port.
    options.config = config.value_or(
        ClientConfig(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9")));
    // Without settings from the caller the options keep their own updater defaults.
    if (updater)
        options.updater = *updater;
    options.arguments = std::move(arguments);
    options.localStoragePath = storagePath;
    options.credentials = credentials;
    // The host receives the client as a plain QObject from this factory, which is why the tests
    // cast host->client() back to ClientRuntime.
    return std::make_unique<Host>(std::move(options), [](ClientEnvironment environment, QQuickWindow* window,
                                                         std::function<void()> reload) {
        return std::unique_ptr<QObject>(new ClientRuntime(std::move(environment), window, std::move(reload)));
    });
}

// Takes the verified package in place of the package tool and remembers it.
class RecordingInstaller final : public nivola::host::PackageInstaller
{
public:
    QCoro::Task<std::optional<QString>> install(QByteArray package, nivola::host::PackageKind,
                                                QString version) override
    {
        packages.append(package);
        versions.append(version);
        // An empty optional means there is no error text to report, so the updater goes on as
        // after a successful installation.
        co_return std::nullopt;
    }
    QList<QByteArray> packages;
    QStringList versions;
};

} // namespace

class TestShellView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The random service name keeps this run's tokens apart from those of other runs and of an
        // installed client. The store is shared by the tests that follow.
        m_credentials = std::make_unique<SecretServiceCredentialStore>(
            QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    // Before its first frame the window makes only the first screen: the other screens, the
    // dialogs that are not open and the text menus come later (the dialogs right after that frame).
    void theFirstScreenIsMadeAlone()
    {
        QTemporaryDir dir;
        // The --hidden argument lets start() build the client while the window stays invisible, so
        // the state before the first frame can be examined for as long as needed.
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get(), std::nullopt, std::nullopt,
                             {QStringLiteral("nivola"), QStringLiteral("--hidden")});
        host->start();
        auto& window = host->mainWindow();
        window.resize(1280, 800);
        auto* runtime = qobject_cast<ClientRuntime*>(host->client());
        QQuickItem* root = runtime->rootItem();
        // Hidden, the window draws nothing: the first screen is made, and nothing else.
        QTRY_VERIFY(shown(window, "signInScreen"));
        QVERIFY(!window.isVisible());
        // Looks for the object itself, where shown() asks about visibility: a dialog that exists
        // but is closed counts as made.
        const auto made = [root](const char* name) { return root->findChild<QObject*>(name) != nullptr; };
        QVERIFY(made("signInViewModel"));
        QVERIFY(!made("workspacePage"));
        QVERIFY(!made("externalLinkDialog"));
        QVERIFY(!made("quickSwitcher"));
        QVERIFY(!made("legalDocumentDialog"));
        QVERIFY(!made("textMenuCut"));

        host->showMainWindow();
        QVERIFY(nivola::test::frameDrawn(window));
        // The first frame triggers the dialogs a little later, hence the wait. The two checks
        // after it confirm that the legal text dialog and the text menu are still not made at that
        // point.
        QTRY_VERIFY(made("externalLinkDialog") && made("quickSwitcher"));
        QVERIFY(!made("legalDocumentDialog"));
        QVERIFY(!made("textMenuCut"));
        // The link dialog made late still answers a request.
        runtime->externalLinks()->requestExternalLink(QStringLiteral("https://example.com"));
        QTRY_VERIFY(shown(window, "externalLinkOpen"));
        runtime->externalLinks()->clearPendingLink();
        QTRY_VERIFY(!shown(window, "externalLinkOpen"));
    }

    void withoutTheHost()
    {
        // No Host is created here, only a plain window and a runtime. The update flow therefore
        // stays idle, sign-in comes up directly, and the title bar is drawn without its window
        // buttons.
        QQuickWindow window;
        window.resize(1280, 800);
        window.show();
        MemoryStorage local;
        ClientRuntime runtime(
            {ClientConfig::fromBuildSettings(), nullptr, &local, nullptr, m_credentials.get()}, &window);
        QCOMPARE(runtime.startupUpdate()->phase(), QStringLiteral("idle"));
        QTRY_VERIFY(shown(window, "signInScreen"));
        QVERIFY(shown(window, "titleBar"));
        QVERIFY(!shown(window, "minimizeButton"));
        QVERIFY(!shown(window, "closeButton"));
    }

    // Inside the host: the check finds nothing and the sign-in screen follows without a button.
    void insideTheHost_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::newRow("1280 en amber") << QSize(1280, 800) << "en"
                                       << "amber";
        QTest::newRow("900 tr gunisigi") << QSize(900, 600) << "tr"
                                         << "gunisigi";
    }
    void insideTheHost()
    {
        QFETCH(QSize, size);
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        QTemporaryDir dir;
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get());
        // start() creates the client, so the language and theme can be set only after it; the
        // waits below then see the screen with both applied.
        host->start();
        auto& window = host->mainWindow();
        window.resize(size);
        auto* runtime = qobject_cast<ClientRuntime*>(host->client());
        runtime->settings()->setLocalePreference(locale);
        runtime->settings()->setTheme(theme);
        QTRY_VERIFY(shown(window, "signInScreen"));
        // With no release to offer, neither Retry nor Skip may be in view once the sign-in screen
        // has taken over.
        QVERIFY(!shown(window, "updateRetry"));
        QVERIFY(!shown(window, "updateSkip"));
        QVERIFY(shown(window, "minimizeButton"));
        QVERIFY(shown(window, "closeButton"));
        // The same Turkish text is expected in both rows, the English one included.
        QCOMPARE(findItem(window.contentItem(), "maximizeButton")->property("text").toString(),
                 QStringLiteral("Büyüt"));

        runtime->toasts()->error(QStringLiteral("Bağlantı kurulamadı / Could not connect"));
        runtime->toasts()->success(QStringLiteral("Profile updated"));
        // The first arg() fills %1 and the second fills %2 and %3 together, so the first row gives
        // 1280-en-amber and the file names of the two rows never clash.
        const QString suffix = QStringLiteral("%1-%2-%3").arg(size.width()).arg(locale, theme);
        screenshot(window, QStringLiteral("shell-signin-") + suffix);

        // The second argument is blank text made of two spaces; the dialog has to open for it just
        // the same.
        runtime->externalLinks()->requestExternalLink(QStringLiteral("https://www.example.com/docs?x=1"),
                                                      QStringLiteral("  "));
        QTRY_VERIFY(shown(window, "externalLinkOpen"));
        screenshot(window, QStringLiteral("shell-link-") + suffix);
        runtime->externalLinks()->clearPendingLink();
        QTRY_VERIFY(!shown(window, "externalLinkOpen"));

        // Signed in with a server: the banner while the hub is down, and the quick switcher.
        await(runtime->session()->setAuth(*AuthResponse::fromJson(
            QJsonObject{{"accessToken", "a.b.c"},
                        {"refreshToken", "r"},
                        {"user", QJsonObject{{"id", "u1"}, {"displayName", "Ayşe"}}}})));
        // The store is filled by hand, because the made-up tokens and the address nobody listens
        // on mean that no server list can arrive from a service.
        runtime->servers()->setServers(
            {ServerSummary::fromJson({{"id", "s1"}, {"name", "Nivola Topluluğu"}})});
        // Each channel carries ViewChannel in its effective permissions. The switcher test further
        // down shows that a channel without permissions is left out of the results.
        runtime->servers()->setChannels(
            "s1", {ChannelInfo::fromJson({{"id", "c1"},
                                          {"serverId", "s1"},
                                          {"name", "genel"},
                                          {"type", "text"},
                                          {"effectivePermissions", QJsonArray{"ViewChannel"}}}),
                   ChannelInfo::fromJson({{"id", "c2"},
                                          {"serverId", "s1"},
                                          {"name", "Lobi"},
                                          {"type", "voice"},
                                          {"effectivePermissions", QJsonArray{"ViewChannel"}}})});
        // Signed in but with no hub to reach, the client has to show the banner without further
        // help from the test.
        QTRY_VERIFY(shown(window, "connectionBanner"));
        runtime->quickSwitcher()->toggle();
        QTRY_VERIFY(shown(window, "quickSwitcherInput"));
        screenshot(window, QStringLiteral("shell-switcher-") + suffix);
        runtime->quickSwitcher()->close();
        // Sets the status directly, so that the second banner picture shows the connecting state
        // and not whichever state the last attempt left behind.
        runtime->hubStatus()->setStatus("connecting");
        screenshot(window, QStringLiteral("shell-banner-") + suffix);
        // The shared credential store would otherwise hand these tokens to the next test, whose
        // client would start signed in.
        await(runtime->session()->logout());
    }

    // Signed-in work starts at each sign-in and stops at sign-out and when the client ends.
    void signedInWorkFollowsTheSession()
    {
        MemoryStorage local;
        // Its own credential store: the client ends signed in, and the tokens must not outlive it.
        SecretServiceCredentialStore credentials(QStringLiteral("com.brennic.nivola.test.") +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
        auto runtime = std::make_unique<ClientRuntime>(
            ClientEnvironment{ClientConfig::fromBuildSettings(), nullptr, &local, nullptr, &credentials},
            nullptr);
        QStringList log;
        // The added function runs at sign-in and returns another one, which is kept and called
        // when that session ends. Adding it while signed out must not run it, as the empty log
        // below confirms.
        runtime->signedIn()->add([&log] {
            log << "start";
            return [&log] { log << "stop"; };
        });
        QVERIFY(log.isEmpty());
        const auto auth = *AuthResponse::fromJson(QJsonObject{
            {"accessToken", "a.b.c"}, {"refreshToken", "r"}, {"user", QJsonObject{{"id", "u1"}}}});
        await(runtime->session()->setAuth(auth));
        QCOMPARE(log, QStringList({"start"}));
        await(runtime->session()->logout());
        QCOMPARE(log, QStringList({"start", "stop"}));
        await(runtime->session()->setAuth(auth));
        // Destroys the client while it is signed in. The second stop in the log can come only from
        // this, since there is no logout before it.
        runtime.reset();
        QCOMPARE(log, QStringList({"start", "stop", "start", "stop"}));
        // Ending the client is not a logout, so the tokens of the second sign-in are removed from
        // the store by hand.
        await(credentials.removeToken(QString(storage_keys::kAccessToken)));
        await(credentials.removeToken(QString(storage_keys::kRefreshToken)));
    }

    // The workspace with the demo community, in both modes, sizes, themes and languages.
    void workspaceScreens_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::newRow("1280 tr amber") << QSize(1280, 800) << "tr"
                                       << "amber";
        QTest::newRow("900 en gunisigi") << QSize(900, 600) << "en"
                                         << "gunisigi";
    }
    void workspaceScreens()
    {
        QFETCH(QSize, size);
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        // The service keeps its data in memory and starts with the demo community, which is why
        // the login below works for an account that this test never registers.
        nivola::test::DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        const auto login = nivola::test::httpJson("POST", service.api("/auth/login"),
                                                  {{"identifier", "ayse"}, {"password", "nivola-demo"}});
        QCOMPARE(login.status, 200);
        QQuickWindow window;
        window.resize(size);
        window.show();
        MemoryStorage local;
        ClientRuntime runtime(
            {ClientConfig(service.origin(), service.origin()), nullptr, &local, nullptr, m_credentials.get()},
            &window);
        runtime.settings()->setLocalePreference(locale);
        runtime.settings()->setTheme(theme);
        // The login reply is passed on as it came, so the client holds real tokens and loads the
        // community from the service by itself.
        await(runtime.session()->setAuth(*AuthResponse::fromJson(login.json())));
        QTRY_VERIFY(shown(window, "channelTree"));
        // The list item can exist before its members have arrived. Waiting for more than 20 rows
        // keeps a half-empty list out of the screenshot.
        QTRY_VERIFY(findItem(window.contentItem(), "memberList")->property("count").toInt() > 20);
        QTRY_VERIFY(shown(window, "textChannelView"));
        const QString suffix = QStringLiteral("%1-%2-%3").arg(size.width()).arg(locale, theme);
        screenshot(window, QStringLiteral("workspace-server-") + suffix);

        // The friends view replaces the server view, so the disappearing channel tree is the sign
        // that the switch has happened and the picture can be taken.
        runtime.serverService()->showFriends();
        QTRY_VERIFY(!shown(window, "channelTree"));
        screenshot(window, QStringLiteral("workspace-friends-") + suffix);
        await(runtime.session()->logout());
    }

    // The banner and the connection indicator follow the real hub connection.
    void bannerFollowsTheLiveConnection()
    {
        QTemporaryDir folder;
        // The data goes into a file because the service is stopped and started again below: the
        // account and its session must still be there for the client to reconnect.
        nivola::test::DevService service(nivola::test::DevService::Options(folder.filePath("service.sqlite")));
        QVERIFY(service.start());
        // An Id128 text is 32 hex digits without braces or hyphens; the first 12 after a letter
        // give a name of 13 characters that differs on every run.
        const auto registered = nivola::test::registerAccount(
            service, QStringLiteral("v") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        QQuickWindow window;
        window.resize(1280, 800);
        window.show();
        MemoryStorage local;
        ClientRuntime runtime(
            {ClientConfig(service.origin(), service.origin()), nullptr, &local, nullptr, m_credentials.get()},
            &window);
        await(runtime.session()->setAuth(*AuthResponse::fromJson(registered.json())));
        QTRY_VERIFY(shown(window, "workspacePage"));
        // A measured latency proves a working connection, so it is awaited first. The two plain
        // checks after it then need no wait of their own.
        QTRY_VERIFY(runtime.hubStatus()->latencyMs().has_value());
        QVERIFY(!shown(window, "connectionBanner"));
        QVERIFY(shown(window, "connectionIndicator"));
        QTRY_COMPARE(findItem(window.contentItem(), "connectionIndicator")->property("bars").toInt(), 4);
        screenshot(window, QStringLiteral("shell-connected"));

        // stop() has to report 0 before the test goes on, so the banner awaited next comes from a
        // service that ended in an orderly way.
        QCOMPARE(service.stop(), 0);
        QTRY_VERIFY(shown(window, "connectionBanner"));
        screenshot(window, QStringLiteral("shell-reconnecting"));
        QVERIFY(service.start());
        // The client reconnects at its own pace, so this wait gets 15 seconds in place of the
        // usual 5 of QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(!shown(window, "connectionBanner"), 15000);
        await(runtime.session()->logout());
    }

    void trayFollowsSessionAndPresence()
    {
        QTemporaryDir dir;
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get());
        // Held by a shared pointer because both the test and the handler stored in the host use
        // the list.
        auto calls = std::make_shared<QList<QJsonObject>>();
        // Registered before start(), since the client sends its first state while starting and
        // that call is counted below.
        host->commands().registerCommand("sync_tray_menu_state",
                                         [calls](QJsonObject arguments) -> QCoro::Task<HostReply> {
                                             calls->append(arguments);
                                             co_return HostReply::success();
                                         });
        host->start();
        auto* runtime = qobject_cast<ClientRuntime*>(host->client());
        // One sync is expected at startup: signed out, with the presence shown as online.
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->last(), (QJsonObject{{"isAuthenticated", false}, {"presencePreference", "online"}}));

        await(runtime->session()->setAuth(*AuthResponse::fromJson(QJsonObject{
            {"accessToken", "a.b.c"}, {"refreshToken", "r"}, {"user", QJsonObject{{"id", "u1"}}}})));
        runtime->presencePreference()->setPreference("dnd");
        runtime->toasts()->info("unrelated"); // no sync for other changes
        // Three calls in total: startup, sign-in and the change to dnd. A fourth would mean that
        // the toast had set off a sync as well.
        QTRY_COMPARE(calls->size(), 3);
        QCOMPARE(calls->last(), (QJsonObject{{"isAuthenticated", true}, {"presencePreference", "dnd"}}));
        await(runtime->session()->logout());
        // After logout the tray is told online again, although the user had chosen dnd. The
        // payload is compared and not the number of calls, so it does not matter how many syncs
        // lead there.
        QTRY_COMPARE(calls->last(),
                     (QJsonObject{{"isAuthenticated", false}, {"presencePreference", "online"}}));
    }

    // The tray's own menu items, through the real host and a signed-in client on the service.
    void trayMenuDrivesTheSignedInClient()
    {
        QTemporaryDir dir;
        nivola::test::DevService service;
        QVERIFY(service.start());
        const auto registered = nivola::test::registerAccount(
            service, QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(12));
        // This host gets the service's own address, so both the session and the hub connection are
        // real.
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get(),
                             ClientConfig(service.origin(), service.origin()));
        host->start();
        auto* runtime = qobject_cast<ClientRuntime*>(host->client());
        nivola::host::Tray* tray = host->tray();
        QVERIFY(tray);
        // Collects the ids of all checked presence items. Comparing the whole list shows that the
        // right item is checked and also that no second one is.
        const auto checked = [tray] {
            QStringList ids;
            for (const char* id : {"presence_online", "presence_idle", "presence_dnd", "presence_offline"}) {
                if (tray->item(QLatin1String(id))->isChecked())
                    ids << QLatin1String(id);
            }
            return ids;
        };
        QVERIFY(!tray->item("logout")->isEnabled());
        QVERIFY(!tray->statusMenuItem()->isEnabled());

        await(runtime->session()->setAuth(*AuthResponse::fromJson(registered.json())));
        QTRY_VERIFY(tray->item("logout")->isEnabled());
        QVERIFY(tray->statusMenuItem()->isEnabled());
        // The presence change below has to reach the service, so the test first waits until the
        // hub is connected.
        QTRY_COMPARE(runtime->hubStatus()->status(), QStringLiteral("connected"));

        tray->item("presence_dnd")->trigger();
        // The check mark must be right as soon as trigger() returns, whereas the client hears of
        // the choice through an event and is therefore waited for.
        QCOMPARE(checked(), QStringList{"presence_dnd"});
        QTRY_COMPARE(runtime->presencePreference()->preference(), QStringLiteral("dnd"));
        QCOMPARE(runtime->session()->user()->status, QStringLiteral("dnd"));
        const QString token = registered.json().value("accessToken").toString();
        // Asks the service for the account's status, with a new request on each try, because the
        // change travels there after the client has already taken it over.
        QTRY_COMPARE(nivola::test::http("GET", service.api("/users/me"), {}, nivola::test::bearer(token))
                         .json()
                         .value("status")
                         .toString(),
                     QStringLiteral("dnd"));

        // Clicking the checked item again keeps it checked.
        tray->item("presence_dnd")->trigger();
        // Triggering a checkable QAction normally flips it, so a second click would clear the mark
        // and leave no presence chosen if nothing held it.
        QCOMPARE(checked(), QStringList{"presence_dnd"});

        // Payloads the client does not know are ignored.
        host->events().emitEvent("nivola://tray-action",
                                 QJsonObject{{"kind", "setPresence"}, {"presence", "away"}});
        // Here the kind itself is unknown, while the event above has a known kind with an unknown
        // presence value.
        host->events().emitEvent("nivola://tray-action",
                                 QJsonObject{{"kind", "quit"}, {"presence", QJsonValue()}});
        // The payload is a bare string and not an object, so even the word logout must not end the
        // session.
        host->events().emitEvent("nivola://tray-action", QJsonValue("logout"));
        // The checks below expect that nothing has changed. They would pass too early if the
        // events were still waiting in the queue.
        QVERIFY(nivola::test::postedEventsDelivered());
        QVERIFY(runtime->session()->isAuthenticated());
        QCOMPARE(runtime->presencePreference()->preference(), QStringLiteral("dnd"));

        // From the tray the logout runs through the client and back: first the session ends, then
        // the next sync disables the menu items.
        tray->item("logout")->trigger();
        QTRY_VERIFY(!runtime->session()->isAuthenticated());
        QTRY_VERIFY(!tray->item("logout")->isEnabled());
        QVERIFY(!tray->statusMenuItem()->isEnabled());
    }

    void externalLinksGoThroughTheHost()
    {
        QTemporaryDir dir;
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get());
        // Records each address that reaches the host. The handler fails on its second call, so one
        // list serves both the success and the failure case.
        auto calls = std::make_shared<QStringList>();
        host->commands().registerCommand(
            "open_external_url", [calls](QJsonObject arguments) -> QCoro::Task<HostReply> {
                calls->append(arguments.value("url").toString());
                if (calls->size() == 2)
                    co_return HostReply::failure(QStringLiteral("Varsayılan tarayıcı başlatılamadı."));
                co_return HostReply::success();
            });
        host->start();
        auto& bridge = host->bridge();
        // A mail address and a text that is no link are both refused with the same message before
        // the host is asked; the empty call list after them proves it.
        QCOMPARE(await(openExternalLink(bridge, "mailto:a@example.com")),
                 std::optional<QString>(QStringLiteral("Yalnızca http veya https bağlantıları açılabilir.")));
        QCOMPARE(await(openExternalLink(bridge, "not a link")),
                 std::optional<QString>(QStringLiteral("Yalnızca http veya https bağlantıları açılabilir.")));
        QVERIFY(calls->isEmpty());
        QCOMPARE(await(openExternalLink(bridge, "https://example.com/a")), std::optional<QString>());
        // The second call meets the failing handler, and the host's message has to come back to
        // the caller unchanged.
        QCOMPARE(await(openExternalLink(bridge, "https://example.com/b")),
                 std::optional<QString>(QStringLiteral("Varsayılan tarayıcı başlatılamadı.")));
        QCOMPARE(*calls, (QStringList{"https://example.com/a", "https://example.com/b"}));
    }

    void updateScreenPhases()
    {
        QTemporaryDir dir;
        {
            // English from the first frame: the run starts with the runtime.
            nivola::client::FileStorage storage(dir.filePath("local.json"));
            // Written before the host exists. The block ends the life of this storage object
            // before the host opens the same file.
            storage.setValue(QStringLiteral("nivola-settings"),
                             QStringLiteral(R"({"state":{"localePreference":"en"},"version":1})"));
        }
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get());
        // The service offers a release whose installation fails after some progress.
        host->commands().registerCommand("check_for_app_update", [](QJsonObject) -> QCoro::Task<HostReply> {
            co_return HostReply::success(QJsonObject{{"version", "0.2.0"}, {"notes", ""}});
        });
        auto* events = &host->events();
        // Shared by the handler and the test: the coroutine waits on the timer, and the test
        // decides later when it fires. Single shot lets one start give one timeout.
        auto failInstall = std::make_shared<QTimer>();
        failInstall->setSingleShot(true);
        host->commands().registerCommand(
            "install_app_update", [events, failInstall](QJsonObject) -> QCoro::Task<HostReply> {
                events->emitEvent(
                    "nivola://updater-progress",
                    QJsonObject{{"kind", "started"}, {"version", "0.2.0"}, {"contentLength", 2048}});
                // This event carries no length, so the client has to remember the 2048 from the
                // started event: 512 / 2048 gives the 0.25 expected below.
                events->emitEvent("nivola://updater-progress",
                                  QJsonObject{{"kind", "progress"},
                                              {"downloadedBytes", 512},
                                              {"contentLength", QJsonValue::Null}});
                // A minute is far longer than the waits below, so the download phase stands still
                // for the checks and the screenshot until the test shortens the timer.
                failInstall->start(60'000);
                co_await qCoro(failInstall.get(), &QTimer::timeout);
                co_return HostReply::failure(QStringLiteral("Güncelleme indirilemedi veya kurulamadı."));
            });
        host->start();
        auto& window = host->mainWindow();
        auto* runtime = qobject_cast<ClientRuntime*>(host->client());
        auto* flow = runtime->startupUpdate();

        QTRY_COMPARE(flow->phase(), QStringLiteral("downloading"));
        QTRY_COMPARE(flow->progress(), std::optional<double>(0.25));
        // U+2068 and U+2069 are Unicode's isolating marks around each inserted value, which keep
        // its text direction apart from the sentence. The 2048 bytes read as 2.0 KB.
        QCOMPARE(flow->detail(), QStringLiteral("\u2068512 B\u2069 / \u20682.0 KB\u2069 downloaded"));
        QTRY_VERIFY(shown(window, "startupUpdateScreen"));
        QVERIFY(!shown(window, "updateRetry"));
        QVERIFY(!shown(window, "updateSkip"));
        screenshot(window, QStringLiteral("shell-update-downloading-1280-en-amber"));

        // Cuts the minute short: with an interval of 0 the timer fires at the next turn of the
        // event loop, the coroutine resumes and the command returns its failure.
        failInstall->setInterval(0);
        failInstall->start();
        QTRY_COMPARE(flow->phase(), QStringLiteral("error"));
        // The user sees the client's own translated sentence and not the text that the host
        // command returned.
        QCOMPARE(flow->detail(),
                 QStringLiteral("There was a problem downloading the update. Please try again."));
        QTRY_VERIFY(shown(window, "updateRetry"));
        QVERIFY(shown(window, "updateSkip"));
        screenshot(window, QStringLiteral("shell-update-error-1280-en-amber"));
        // Skipping leaves the failed update behind, and startup goes on to the sign-in screen.
        flow->skip();
        QTRY_VERIFY(shown(window, "signInScreen"));
    }

    // The real host commands against the local service: a tampered package stops on the error
    // screen without being installed; Retry, once the service is mended, downloads, verifies and
    // installs the release.
    void updateScreenAgainstTheLocalService()
    {
        nivola::test::DevService service;
        QVERIFY(service.start());
        const auto key = nivola::test::http("GET", service.url("/__test/updates/public-key"));
        QCOMPARE(key.status, 200);
        // The untouched package is fetched for comparison with what the installer receives after
        // the retry.
        const QByteArray package =
            nivola::test::http("GET", service.url("/downloads/desktop/nivola_amd64.deb")).body;
        // The mode must be set before the host starts, because the update check runs during
        // startup. The offered 0.1.9 is newer than the 0.1.8 set below, so it counts as an update.
        QCOMPARE(nivola::test::httpJson("POST", service.url("/__test/updates"),
                                        {{"mode", "tampered"}, {"version", "0.1.9"}, {"notes", ""}})
                     .status,
                 204);

        QTemporaryDir dir;
        {
            nivola::client::FileStorage storage(dir.filePath("local.json"));
            storage.setValue(QStringLiteral("nivola-settings"),
                             QStringLiteral(R"({"state":{"localePreference":"en"},"version":1})"));
        }
        // Declared before the host and therefore destroyed after it, as the updater settings hold
        // just a pointer to it.
        RecordingInstaller installer;
        nivola::host::UpdaterSettings updater;
        updater.endpoint = service.url("/downloads/desktop/latest.json");
        updater.publicKey = key.json().value("publicKey").toString().toLatin1();
        updater.currentVersion = QStringLiteral("0.1.8");
        updater.installer = &installer;
        // Has to stand before the host starts, when the warning may already be written. It also
        // acts as a check: the test fails if no such message appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^updater download/install failed: signature"));
        // The client gets no service address, so its own requests go nowhere; the updater uses the
        // endpoint from its settings.
        auto host = makeHost(dir.filePath("local.json"), m_credentials.get(), std::nullopt, updater);
        host->start();
        auto& window = host->mainWindow();
        auto* flow = qobject_cast<ClientRuntime*>(host->client())->startupUpdate();

        QTRY_COMPARE(flow->phase(), QStringLiteral("error"));
        QCOMPARE(flow->version(), std::optional<QString>(QStringLiteral("0.1.9")));
        QCOMPARE(flow->detail(),
                 QStringLiteral("There was a problem downloading the update. Please try again."));
        // The signature is checked before the installer is called, so a package that fails the
        // check must leave no trace here.
        QVERIFY(installer.packages.isEmpty());
        QTRY_VERIFY(shown(window, "updateRetry"));
        QVERIFY(shown(window, "updateSkip"));

        // The release is now genuine but served without a length, which also covers a download
        // whose total size is not known.
        QCOMPARE(nivola::test::httpJson("POST", service.url("/__test/updates"),
                                        {{"mode", "unknownLength"}, {"version", "0.1.9"}, {"notes", ""}})
                     .status,
                 204);
        flow->retry();
        QTRY_COMPARE(installer.packages.size(), 1);
        // The installer must get the very bytes that the service publishes, with nothing lost or
        // added on the way.
        QCOMPARE(installer.packages.first(), package);
        QCOMPARE(installer.versions, QStringList({"0.1.9"}));
        // The full 1.0 comes from the download having finished and not from a division, since the
        // total is still empty below.
        QTRY_COMPARE(flow->progress(), std::optional<double>(1.0));
        // Installing has no phase of its own: it stays at downloading, and the detail text is what
        // tells the user that the download is over.
        QCOMPARE(flow->phase(), QStringLiteral("downloading"));
        QCOMPARE(flow->detail(), QStringLiteral("Finishing installation. The app will restart shortly."));
        QCOMPARE(flow->downloadedBytes(), double(package.size()));
        QCOMPARE(flow->totalBytes(), std::nullopt);
        QVERIFY(shown(window, "startupUpdateScreen"));
    }

    void byteSizes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 B";
        QTest::newRow("negative") << -5.0 << "0 B";
        QTest::newRow("bytes") << 1023.0 << "1023 B";
        QTest::newRow("kilobytes") << 1536.0 << "1.5 KB";
        // GB is the largest unit: 5 * 1024^4 bytes divided by 1024^3 gives 5120.0 GB and no step
        // up to TB. Below 1024 the number is written as whole bytes, and negative input counts as
        // zero.
        QTest::newRow("gigabytes cap") << 5.0 * 1024 * 1024 * 1024 * 1024 << "5120.0 GB";
    }
    void byteSizes()
    {
        QFETCH(double, bytes);
        // QTEST compares the result with the text column of the current row directly, so that
        // column needs no QFETCH.
        QTEST(StartupUpdateFlow::formatByteSize(bytes), "text");
    }

    void quickSwitcherScoring_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ranked");
        // An equal name beats one that starts with the query, and that beats one with the query
        // further inside: gen, general, the-gen. The name random has no match and drops out.
        QTest::newRow("equal, prefix, inside") << QStringList{"the-gen", "general", "gen", "random"} << "gen"
                                               << QStringList{"gen", "general", "the-gen"};
        // The upper-case query matches lower-case names. genb and gena score the same and keep the
        // order they were given in, not the alphabetical one.
        QTest::newRow("ties keep build order")
            << QStringList{"genb", "gena", "xgen"} << "GEN" << QStringList{"genb", "gena", "xgen"};
        // Both names have the query inside; in agen it begins at index 1 and in abcgen at index 3,
        // so agen comes first.
        QTest::newRow("earlier match ranks higher")
            << QStringList{"abcgen", "agen"} << "gen" << QStringList{"agen", "abcgen"};
        QTest::newRow("nothing matches") << QStringList{"alpha"} << "zzz" << QStringList{};
    }
    void quickSwitcherScoring()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, query);
        QFETCH(QStringList, ranked);
        const auto entry = [](const QString& kind, const QString& id, const QString& name) {
            SwitcherEntry made;
            made.kind = kind;
            made.id = id;
            made.name = name;
            return made;
        };
        QList<SwitcherEntry> entries;
        for (const QString& name : names)
            entries.append(entry(QStringLiteral("channel"), name, name));
        QStringList result;
        for (const SwitcherEntry& entry : QuickSwitcher::rank(entries, query))
            result << entry.name;
        QCOMPARE(result, ranked);

        QList<SwitcherEntry> many;
        for (int i = 0; i < 40; ++i)
            many.append(entry(QStringLiteral("server"), QString::number(i), QStringLiteral("s%1").arg(i)));
        // An empty query filters nothing out and keeps the given order, but the result is cut: of
        // 40 entries 30 remain, beginning with s0.
        QCOMPARE(QuickSwitcher::rank(many, {}).size(), 30);
        QCOMPARE(QuickSwitcher::rank(many, {}).first().name, QStringLiteral("s0"));
    }

    void quickSwitcherKeyboard()
    {
        MemoryStorage local;
        // No window is passed, so the switcher is driven purely through its methods.
        ClientRuntime runtime(
            {ClientConfig::fromBuildSettings(), nullptr, &local, nullptr, m_credentials.get()}, nullptr);
        auto* switcher = runtime.quickSwitcher();
        switcher->toggle();
        QVERIFY2(!switcher->isOpen(), "signed out: nothing opens");

        await(runtime.session()->setAuth(*AuthResponse::fromJson(QJsonObject{
            {"accessToken", "a.b.c"}, {"refreshToken", "r"}, {"user", QJsonObject{{"id", "u1"}}}})));
        runtime.servers()->setServers({ServerSummary::fromJson({{"id", "s1"}, {"name", "Ops"}})});
        // c9 has no effective permissions and must stay hidden. c2 lists only Administrator, which
        // has to be enough to make it visible.
        runtime.servers()->setChannels(
            "s1",
            {ChannelInfo::fromJson({{"id", "c1"},
                                    {"serverId", "s1"},
                                    {"name", "gen"},
                                    {"type", "text"},
                                    {"effectivePermissions", QJsonArray{"ViewChannel"}}}),
             ChannelInfo::fromJson({{"id", "c9"}, {"serverId", "s1"}, {"name", "hidden"}, {"type", "text"}}),
             ChannelInfo::fromJson({{"id", "c2"},
                                    {"serverId", "s1"},
                                    {"name", "general"},
                                    {"type", "voice"},
                                    {"effectivePermissions", QJsonArray{"Administrator"}}})});
        switcher->toggle();
        QVERIFY(switcher->isOpen());
        QCOMPARE(switcher->results().size(), 3); // the server and two visible channels
        // Opening selects index 0, so going up wraps to the last of three results, index 2, and
        // going down from there wraps back to 0.
        switcher->moveUp();
        QCOMPARE(switcher->selectedIndex(), 2);
        switcher->moveDown();
        QCOMPARE(switcher->selectedIndex(), 0);
        switcher->select(2);
        // The query drops the server Ops and leaves gen and general, so the selected index 2 no
        // longer exists.
        switcher->setQuery("gen");
        QCOMPARE(switcher->results().size(), 2);
        QCOMPARE(switcher->selectedIndex(), 1); // clamped onto the shorter list
        // Index 0 is gen, the exact match, so the switcher goes to c1 on s1. It also closes,
        // clears the query and brings the server workspace to the front.
        switcher->activate(0);
        QVERIFY(!switcher->isOpen());
        QCOMPARE(switcher->query(), QString());
        QCOMPARE(runtime.servers()->activeServerId(), QStringLiteral("s1"));
        QCOMPARE(runtime.servers()->activeChannelId(), QStringLiteral("c1"));
        QCOMPARE(runtime.servers()->activeTextChannelId(), QStringLiteral("c1"));
        QCOMPARE(runtime.workspace()->activeWorkspace(), QStringLiteral("server"));
        await(runtime.session()->logout());
    }

    void titleBarDragThreshold()
    {
        RecordingWindow window;
        TitleBarController controller;
        controller.setWindow(&window);
        controller.press(100, 10);
        // The pointer has moved 3 across and 2 down, which is not yet a drag. The 4 down in the
        // next call is enough, so the limit is 4 on a measure that does not add the two axes, as 3
        // + 2 would already pass it.
        QVERIFY(!controller.move(103, 12));
        QVERIFY(window.calls.isEmpty());
        QVERIFY(controller.move(100, 14));
        QCOMPARE(window.calls, QStringList{"startMove"});
        QVERIFY2(!controller.move(140, 14), "one press starts one move");
        controller.release();
        // After the release there is no press to measure from, so even a long way starts no move.
        QVERIFY(!controller.move(200, 200));

        controller.doubleClick();
        QVERIFY(controller.maximized());
        // Changes the window behind the controller's back; the controller notices only when the
        // resized signal arrives.
        window.maximized = false;
        emit window.resized();
        QVERIFY2(!controller.maximized(), "re-read after every resize");

        // A controller that was never given a window must accept presses and moves without acting
        // on them, and report itself as unavailable.
        TitleBarController outside;
        outside.press(0, 0);
        QVERIFY(!outside.move(50, 50));
        QVERIFY(!outside.available());
    }

    void reconnectRunsOnce()
    {
        SlowRealtime realtime;
        // Single shot makes one start release the waiting restart once and no more.
        realtime.gate.setSingleShot(true);
        HubStatusStore hub(nullptr);
        ReconnectAction action(realtime, hub, nullptr);
        action.reconnect();
        // The second call comes while the first restart still waits at the gate and must be
        // dropped, which the count of 1 shows.
        action.reconnect();
        QVERIFY(action.busy());
        QCOMPARE(realtime.restarts, 1);
        // Opens the gate: the first restart finishes, the action is free again, and the next call
        // counts as restart number two.
        realtime.gate.start(0);
        QTRY_VERIFY(!action.busy());
        action.reconnect();
        QCOMPARE(realtime.restarts, 2);
        hub.setStatus("connected"); // leaving "connecting" frees the button too
        QVERIFY(!action.busy());
        // The button is free, but the second restart still waits in its coroutine. It is let
        // through here so that it ends before the local objects it uses are destroyed.
        realtime.gate.start(0);
        QTRY_COMPARE(realtime.finished, 2); // nothing left waiting on the gate
    }

    void onlyWebLinksAreOffered_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("ftp") << "ftp://example.com/file"
                             << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("garbage") << "ht!tp://"
                                 << "";
        QTest::newRow("https www") << "https://WWW.Example.com/a"
                                   << "example.com";
        QTest::newRow("http plain") << "http://docs.example.org"
                                    << "docs.example.org";
        // Semicolon, bar, dollar, backtick and quote in the path must neither block the link nor
        // be altered in it.
        QTest::newRow("shell characters in the path") << "https://example.com/a;b|c$d`e'f"
                                                      << "example.com";
    }
    void onlyWebLinksAreOffered()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        MemoryStorage local;
        ClientRuntime runtime(
            {ClientConfig::fromBuildSettings(), nullptr, &local, nullptr, m_credentials.get()}, nullptr);
        runtime.externalLinks()->requestExternalLink(url);
        const QVariantMap pending = runtime.externalLinks()->pendingLink();
        // One line covers both kinds of row: an empty expected host means that no link may be
        // pending, a filled one that there must be a link.
        QCOMPARE(pending.isEmpty(), host.isEmpty());
        if (!host.isEmpty()) {
            // Lower-casing the actual host leaves its letter case out of the test; the address on
            // the next line has to match exactly.
            QCOMPARE(pending.value("host").toString().toLower(), host);
            QCOMPARE(pending.value("url").toString(), url);
        }
    }

    void linkDialogKeepsFocusInside()
    {
        QQuickWindow window;
        window.resize(900, 600);
        window.show();
        // The focus and key checks below are made with an active window, so the test stops here if
        // the system never activates it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        MemoryStorage local;
        ClientRuntime runtime(
            {ClientConfig::fromBuildSettings(), nullptr, &local, nullptr, m_credentials.get()}, &window);
        QTRY_VERIFY(shown(window, "signInScreen"));
        QQuickItem* identifier = findItem(window.contentItem(), "identifierFieldInput");
        // Gives the focus a known place behind the dialog, to which it has to return at the end.
        identifier->forceActiveFocus();
        QVERIFY(identifier->hasActiveFocus());

        runtime.externalLinks()->requestExternalLink(QStringLiteral("https://example.com"));
        QTRY_VERIFY(shown(window, "externalLinkCancel"));
        QQuickItem* cancel = findItem(window.contentItem(), "externalLinkCancel");
        QQuickItem* open = findItem(window.contentItem(), "externalLinkOpen");
        // The dialog opens with the focus on Cancel, so pressing Enter at once does not fall on
        // the button that opens the link.
        QTRY_VERIFY(cancel->hasActiveFocus());
        // The dialog's two buttons form a closed ring: Tab goes from Cancel to Open and back to
        // Cancel, and Backtab from Cancel wraps round to Open. The field behind is never reached.
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(open->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(cancel->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Backtab);
        QVERIFY(open->hasActiveFocus());
        // Escape works while Open has the focus; it drops the pending link, and the field that had
        // the focus before the dialog gets it back.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(runtime.externalLinks()->pendingLink().isEmpty());
        QTRY_VERIFY(identifier->hasActiveFocus());
    }

private:
    // Created once in initTestCase and lent as a plain pointer to the hosts and runtimes. These
    // are local to their tests, so the store outlives them.
    std::unique_ptr<SecretServiceCredentialStore> m_credentials;
};

QTEST_MAIN(TestShellView)
#include "tst_shell_view.moc"
