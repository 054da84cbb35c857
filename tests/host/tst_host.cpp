/*
 * Runs a complete Host with a ClientRuntime and a real window, and checks what a user or the
 * client would notice: window setup, closing, starting hidden, command replies, reloading and
 * quitting from the tray. makeHost passes the host a factory for the client, and a host has to be
 * started before its window, bridge or client is used. Local storage goes to files in one
 * temporary directory, with a file name of its own for each test. One test builds a runtime
 * without any host, and the quit test has to stay last.
 */
#include "client/core/HostBridge.h"
#include "client/core/KeyValueStorage.h"
#include "client/core/MemoryStorage.h"
#include "client/shell/ClientRuntime.h"
#include "host/CommandDispatcher.h"
#include "host/Host.h"
#include "host/MainWindow.h"
#include "host/Tray.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using nivola::client::ClientRuntime;
using nivola::host::Host;
using nivola::test::await;

namespace {

// Builds a host that has not been started. The question whether the desktop shows tray icons gets
// a fixed answer, so closing a window behaves the same on whatever desktop runs the tests.
std::unique_ptr<Host> makeHost(const QStringList& arguments, const QString& storagePath,
                               bool trayHostAvailable = true)
{
    Host::Options options;
    options.arguments = arguments;
    options.localStoragePath = storagePath;
    options.trayHostAvailable = [trayHostAvailable] { return trayHostAvailable; };
    // The environment and the reload callback come by value and are moved into the runtime, while
    // the window stays a plain pointer. The runtime is handed back as a QObject, which is why the
    // tests cast host->client() to ClientRuntime.
    return std::make_unique<Host>(std::move(options), [](nivola::client::ClientEnvironment environment,
                                                         QQuickWindow* window, std::function<void()> reload) {
        return std::unique_ptr<QObject>(new ClientRuntime(std::move(environment), window, std::move(reload)));
    });
}

} // namespace

class TestHost : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowConfiguration()
    {
        auto host = makeHost({QStringLiteral("nivola")}, m_dir.filePath(QStringLiteral("a.json")));
        host->start();
        auto& window = host->mainWindow();
        QCOMPARE(window.objectName(), QStringLiteral("main"));
        QCOMPARE(window.title(), QStringLiteral("Nivola"));
        QCOMPARE(window.size(), QSize(1280, 800));
        QCOMPARE(window.minimumSize(), QSize(900, 600));
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.isVisible());

        auto* runtime = qobject_cast<ClientRuntime*>(host->client());
        QVERIFY(runtime);
        QVERIFY(runtime->isHostPresent());
        QVERIFY(runtime->rootItem());
        QCOMPARE(runtime->rootItem()->objectName(), QStringLiteral("appRoot"));
    }

    void closeOnlyHides()
    {
        auto host = makeHost({QStringLiteral("nivola")}, m_dir.filePath(QStringLiteral("b.json")));
        host->start();
        // Would catch a quit caused by the last visible window going away.
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QObject* client = host->client();

        // close() returns false when the window ignored the close event, which it does here
        // although it hides itself.
        QVERIFY(host->mainWindow().close() == false);
        QVERIFY(!host->mainWindow().isVisible());
        // What the close posted (a last-window quit among it) has been delivered by now.
        QVERIFY(nivola::test::postedEventsDelivered());
        QCOMPARE(quitting.count(), 0);
        // The same pointer shows that the client kept running behind the hidden window and was not
        // rebuilt.
        QCOMPARE(host->client(), client);

        host->showMainWindow();
        QVERIFY(host->mainWindow().isVisible());
    }

    // Without a tray host nothing could bring a hidden window back, so closing minimizes it.
    void closeMinimizesWithoutTrayHost()
    {
        auto host = makeHost({QStringLiteral("nivola")}, m_dir.filePath(QStringLiteral("b2.json")), false);
        host->start();
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QObject* client = host->client();
        auto& window = host->mainWindow();

        // QtTest fails the test if this expected warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("shows no tray icons"));
        QVERIFY(window.close() == false);
        QVERIFY(window.isVisible());
        // The window system may report the new state later, so it is polled instead of being read
        // once.
        QTRY_VERIFY(window.windowStates().testFlag(Qt::WindowMinimized));
        // Said once, not at every close.
        window.showMainWindow();
        QVERIFY(window.close() == false);
        QTRY_VERIFY(window.windowStates().testFlag(Qt::WindowMinimized));
        QVERIFY(nivola::test::postedEventsDelivered());
        QCOMPARE(quitting.count(), 0);
        QCOMPARE(host->client(), client);

        // Showing the window has to undo the minimizing as well, not only make it visible.
        host->showMainWindow();
        QVERIFY(!window.windowStates().testFlag(Qt::WindowMinimized));
    }

    void hiddenArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hidden");
        // Only the exact text counts, and it counts behind another argument too. A value, upper
        // case or a single dash leaves the window visible.
        QTest::newRow("absent") << QStringList{"nivola"} << false;
        QTest::newRow("exact") << QStringList{"nivola", "--hidden"} << true;
        QTest::newRow("after another argument")
            << QStringList{"nivola", "nivola://invite/abc", "--hidden"} << true;
        QTest::newRow("with a value") << QStringList{"nivola", "--hidden=1"} << false;
        QTest::newRow("upper case") << QStringList{"nivola", "--HIDDEN"} << false;
        QTest::newRow("single dash") << QStringList{"nivola", "-hidden"} << false;
    }
    void hiddenArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hidden);
        auto host = makeHost(arguments, m_dir.filePath(QStringLiteral("c.json")));
        host->start();
        // Lets anything that start() posted run first, so a window shown late would be noticed.
        QCoreApplication::processEvents();
        QCOMPARE(host->mainWindow().isVisible(), !hidden);
        // A hidden start still builds the client; only the window stays away.
        QVERIFY(host->client());
    }

    void showMainWindowRestoresAMinimizedHiddenWindow()
    {
        auto host = makeHost({QStringLiteral("nivola"), QStringLiteral("--hidden")},
                             m_dir.filePath(QStringLiteral("d.json")));
        host->start();
        auto& window = host->mainWindow();
        // Puts the window into both states at once, minimized and hidden. Making it visible alone
        // would leave it minimized, so showMainWindow has to clear that state too.
        window.setWindowStates(Qt::WindowMinimized);
        QVERIFY(!window.isVisible());

        host->showMainWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.windowStates().testFlag(Qt::WindowMinimized));
        // Activation is granted by the window system and can come after the call returns.
        QTRY_VERIFY(window.isActive());
    }

    void commandsAnswerNeverCrash()
    {
        auto host = makeHost({QStringLiteral("nivola")}, m_dir.filePath(QStringLiteral("e.json")));
        host->start();
        auto& bridge = host->bridge();

        // A name that was never registered is answered like any other failure, with the
        // dispatcher's own error text.
        const auto unknown = await(bridge.invoke(QStringLiteral("no_such_command"), {}));
        QVERIFY(!unknown.isOk());
        QCOMPARE(unknown.error(), nivola::host::CommandDispatcher::unknownCommandError("no_such_command"));

        // Without arguments these commands may succeed or fail, but each must be registered and
        // must answer, and a failure has to carry a text.
        for (const char* name : {"open_external_url", "download_attachment_to_path", "upload_presigned_post",
                                 "sync_tray_menu_state", "check_for_app_update", "install_app_update"}) {
            QVERIFY2(host->commands().hasCommand(QString::fromLatin1(name)), name);
            const auto reply = await(bridge.invoke(QString::fromLatin1(name), {}));
            QVERIFY2(reply.isOk() || !reply.error().isEmpty(), name);
        }
    }

    void reloadKeepsSessionStorageButANewHostDoesNot()
    {
        const QString path = m_dir.filePath(QStringLiteral("f.json"));
        {
            auto host = makeHost({QStringLiteral("nivola")}, path);
            host->start();
            auto* first = qobject_cast<ClientRuntime*>(host->client());
            first->sessionStorage().setValue(QStringLiteral("nivola.voice.resume"), QStringLiteral("{}"));
            first->localStorage().setValue(QStringLiteral("user"), QStringLiteral("{\"id\":\"u\"}"));
            // Turns null when the runtime is destroyed, which makes the replacement visible to the
            // test.
            QPointer<QObject> watch(first);

            // The call runs inside the very object it asks to replace. The old runtime must
            // therefore live until control is back in the event loop, or the call would return
            // into a deleted object.
            first->requestReload();
            QVERIFY2(watch, "the runtime is never destroyed inside its own call");
            QTRY_VERIFY(!watch);
            auto* second = qobject_cast<ClientRuntime*>(host->client());
            QVERIFY(second);
            QVERIFY(second->rootItem());
            QCOMPARE(second->sessionStorage().value(QStringLiteral("nivola.voice.resume")),
                     QStringLiteral("{}"));
        }
        // A second host on the same path plays the part of a restarted program: the local value
        // comes back from the file, the session value does not. The block above has destroyed the
        // first host by now, so the two never use the file together.
        auto restarted = makeHost({QStringLiteral("nivola")}, path);
        restarted->start();
        auto* runtime = qobject_cast<ClientRuntime*>(restarted->client());
        QVERIFY(!runtime->sessionStorage().value(QStringLiteral("nivola.voice.resume")));
        QCOMPARE(runtime->localStorage().value(QStringLiteral("user")), QStringLiteral("{\"id\":\"u\"}"));
    }

    // With a configuration but no host, the bridge must still be usable: invoke answers with an
    // error and subscribe returns an inactive handle, so a caller can use both in the usual way.
    void clientWithoutHost()
    {
        ClientRuntime runtime({nivola::client::ClientConfig::fromBuildSettings()}, nullptr);
        QVERIFY(!runtime.isHostPresent());
        const auto reply = await(runtime.host().invoke(QStringLiteral("check_for_app_update"), {}));
        QVERIFY(!reply.isOk());
        QVERIFY(!runtime.host()
                     .subscribe(QStringLiteral("nivola://tray-action"), [](const QJsonValue&) {})
                     .isActive());
    }

    // "Uygulamayı kapat" ends the event loop with status 0, even from inside a nested loop
    // (a dialog or a call in progress) and although the window refuses to close. Last: once the
    // application is told to exit, no further event loop of this thread runs.
    void trayQuitEndsTheProcessWithStatusZero()
    {
        auto host = makeHost({QStringLiteral("nivola")}, m_dir.filePath(QStringLiteral("q.json")));
        host->start();
        QVERIFY(host->tray());
        QAction* quit = host->tray()->item(QStringLiteral("quit"));
        QVERIFY(quit);
        QCOMPARE(quit->text(), QStringLiteral("Uygulamayı kapat"));

        QEventLoop outer;
        // Starts once outer is running. The quit action then fires inside the nested loop, so the
        // exit has to end both loops.
        QTimer::singleShot(0, &outer, [quit] {
            QEventLoop nested;
            QTimer::singleShot(0, quit, &QAction::trigger);
            // Status 7 marks a loop that ended by timeout, so it cannot be mistaken for the
            // expected 0.
            QTimer::singleShot(2000, &nested, [&nested] { nested.exit(7); });
            nested.exec();
        });
        // Longer than the nested limit, 3000 against 2000 ms, so a nested loop that missed the
        // quit returns first and this one then fails the comparison.
        QTimer::singleShot(3000, &outer, [&outer] { outer.exit(7); });
        QCOMPARE(outer.exec(), 0);
    }

private:
    // Removed together with the test object, after the hosts that the tests hold as locals are
    // gone.
    QTemporaryDir m_dir;
};

// The tests open windows and check activation, so they need a GUI application object.
QTEST_MAIN(TestHost)
#include "tst_host.moc"
