// The tray as the desktop sees it: Qt exports the icon as a StatusNotifierItem and its menu as
// com.canonical.dbusmenu on the session bus once a StatusNotifierWatcher is there. The test
// runs its own watcher and X server, and reads and clicks the menu over D-Bus.
#include "host/EventHub.h"
#include "host/MainWindow.h"
#include "host/Tray.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThread>

using nivola::host::EventHub;
using nivola::host::MainWindow;
using nivola::host::Tray;

namespace {

// Stands in for the desktop's watcher, exported under the interface name given in Q_CLASSINFO.
// Registrations arrive over D-Bus on the watcher thread while the test reads the list directly
// from the GUI thread, so each access to m_items takes the mutex.
class FakeWatcher final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Claims that a host is present although nothing here draws icons, so a client that asks is
    // not told that its icon would go unseen.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        // Returns a copy made under the lock, so the caller can keep using it while another
        // registration comes in.
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public slots:
    // QtDBus fills in the trailing QDBusMessage itself; on the bus the method takes a single
    // string.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        QMutexLocker lock(&m_mutex);
        // An item may register with an object path instead of a bus name. The sender's own name is
        // stored then, so "/StatusNotifierItem" sent by ":1.7" becomes ":1.7", which the test can
        // address its calls to.
        m_items.append(service.startsWith(u'/') ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// The watcher answers blocking calls Qt makes from the GUI thread, so it lives on its own thread
// and its own connection.
class WatcherThread final : public QThread
{
public:
    // The connection and the watcher are created inside run() so that they belong to this thread,
    // and exec() provides the event loop that serves the calls.
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "watcher");
        FakeWatcher watcher;
        // The object goes up before the name is claimed: whoever sees the name appear finds the
        // object already there. If the object cannot be registered, the name is not requested.
        registered =
            bus.registerObject("/StatusNotifierWatcher", &watcher, QDBusConnection::ExportAllContents) &&
            bus.registerService("org.kde.StatusNotifierWatcher");
        // Points at a local of run(), so it may be used only between the release of `ready` and
        // the end of exec().
        instance = &watcher;
        // Released after both fields are written, so a thread that has acquired it sees their
        // final values, also when registration failed.
        ready.release();
        exec();
        instance = nullptr;
        bus.unregisterService("org.kde.StatusNotifierWatcher");
        QDBusConnection::disconnectFromBus("watcher");
    }
    QSemaphore ready;
    bool registered = false;
    FakeWatcher* instance = nullptr;
};

// One entry of the menu tree as GetLayout returns it. The protocol leaves out properties that have
// their default value, so the accessors put the defaults back: a missing "enabled" means true, a
// missing "toggle-state" means -1.
struct MenuNode
{
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    [[nodiscard]] QString label() const { return properties.value("label").toString(); }
    [[nodiscard]] bool enabled() const { return properties.value("enabled", true).toBool(); }
    [[nodiscard]] int toggleState() const { return properties.value("toggle-state", -1).toInt(); }
};

// Decodes one (id, properties, children) structure. Reading moves a cursor inside the argument, so
// the begin and end calls have to follow the wire order exactly.
MenuNode parseNode(const QDBusArgument& argument)
{
    MenuNode node;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Each child comes wrapped in a variant whose content is again such a structure, still
        // undecoded, so the function calls itself on it until a node has no children.
        node.children.append(parseNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

} // namespace

// The test functions run in the order of their declaration and share one tray and one window. Only
// m_actions is cleared between them, so the first menu test depends on no earlier one having
// signed in, and the later ones set the state they need.
class TestTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under tests/run-headless");
        // The watcher has to own its name before the tray is built, hence the wait on the
        // semaphore before anything else is checked.
        m_watcher.start();
        m_watcher.ready.acquire();
        QVERIFY(m_watcher.registered);
        QVERIFY(Tray::isTrayHostAvailable());

        // The hooks replace the application: showing is counted and carried out, quitting is
        // merely counted so that the run goes on.
        m_tray = std::make_unique<Tray>(m_events, Tray::Hooks{[this] { return &m_window; },
                                                              [this] {
                                                                  ++m_shown;
                                                                  m_window.showMainWindow();
                                                              },
                                                              [this] { ++m_quits; }});
        // Registration travels over the bus to the other thread, so it is polled for rather than
        // expected at once.
        QTRY_VERIFY_WITH_TIMEOUT(!m_watcher.instance->items().isEmpty(), 5000);
        m_item = m_watcher.instance->items().constFirst();
        // Payloads are kept as compact JSON text. QJsonObject sorts its keys, so "kind" comes
        // before "presence" and the strings can be compared as they are.
        m_subscription = m_events.subscribe("nivola://tray-action", [this](const QJsonValue& payload) {
            m_actions.append(
                QString::fromUtf8(QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact)));
        });
    }

    void cleanupTestCase()
    {
        // The tray goes first, while the watcher still answers. The thread is then waited for,
        // because run() touches members of m_watcher until it returns.
        m_tray.reset();
        m_watcher.quit();
        m_watcher.wait();
    }

    // Runs before each data row as well as before each plain test function.
    void init() { m_actions.clear(); }

    void iconProperties()
    {
        QCOMPARE(m_tray->icon().objectName(), QStringLiteral("main"));
        QCOMPARE(m_tray->icon().toolTip(), QStringLiteral("Nivola"));
        // This call also fills m_menuPath, which is checked below.
        const QVariant tooltip = itemProperty("ToolTip");
        QVERIFY(tooltip.isValid());
        QVERIFY(!m_menuPath.isEmpty());
    }

    void menuBeforeAndAfterSignIn()
    {
        MenuNode root = layout();
        // These positions are what the other tests index by: 0 show, 1 status submenu, 2
        // separator, 3 sign out, 4 quit. A new entry shifts them all.
        QCOMPARE(labels(root),
                 (QStringList{"Nivola'i Göster", "Durum değiştir", "", "Çıkış yap", "Uygulamayı kapat"}));
        QCOMPARE(root.children[2].properties.value("type").toString(), QStringLiteral("separator"));
        // Refers into `root`, so it must not be used after `root` is assigned again; the checks
        // further down index afresh.
        const MenuNode& status = root.children[1];
        QCOMPARE(status.properties.value("children-display").toString(), QStringLiteral("submenu"));
        QCOMPARE(labels(status), (QStringList{"Çevrim içi", "Dışarıda", "Meşgul", "Çevrim dışı"}));
        // Signed out: the submenu and sign-out are greyed out, "online" is checked.
        QVERIFY(root.children[0].enabled());
        QVERIFY(!status.enabled());
        QVERIFY(!root.children[3].enabled());
        QVERIFY(root.children[4].enabled());
        QCOMPARE(checks(status), (QList<int>{1, 0, 0, 0}));
        for (const MenuNode& node : status.children) {
            QCOMPARE(node.properties.value("toggle-type").toString(), QStringLiteral("checkmark"));
            QVERIFY(node.enabled());
        }
        for (const MenuNode& node : root.children)
            QVERIFY2(!node.properties.contains("shortcut"), qPrintable(node.label()));
        const QStringList ids{
            "show", "presence_online", "presence_idle", "presence_dnd", "presence_offline", "logout", "quit"};
        for (const QString& id : ids)
            QVERIFY2(m_tray->item(id), qPrintable(id));

        // "dnd" is the third entry, so the marks move from {1,0,0,0} to {0,0,1,0}.
        QVERIFY(m_tray->syncMenuState({{"isAuthenticated", true}, {"presencePreference", "dnd"}}).isOk());
        root = layout();
        QVERIFY(root.children[1].enabled());
        QVERIFY(root.children[3].enabled());
        QCOMPARE(checks(root.children[1]), (QList<int>{0, 0, 1, 0}));

        // Must precede the call that logs. The test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "unknown presence preference received: \"away\"");
        QVERIFY(m_tray->syncMenuState({{"isAuthenticated", true}, {"presencePreference", "away"}}).isOk());
        // An unknown preference still yields an Ok result, and the mark falls back to "online".
        QCOMPARE(checks(layout().children[1]), (QList<int>{1, 0, 0, 0}));

        QVERIFY(m_tray->syncMenuState({{"isAuthenticated", false}, {"presencePreference", "idle"}}).isOk());
        root = layout();
        QVERIFY(!root.children[1].enabled());
        QVERIFY(!root.children[3].enabled());
        // The mark follows the preference even while the submenu is greyed out.
        QCOMPARE(checks(root.children[1]), (QList<int>{0, 1, 0, 0}));
        // Syncing the state must not look like a click: no action has been published.
        QVERIFY(m_actions.isEmpty());
    }

    // `synced` and `clicked` are positions in the submenu, `value` is the name expected in the
    // event.
    void clickingPresenceKeepsOneCheckMark_data()
    {
        QTest::addColumn<int>("synced");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QString>("value");
        // Clicking a checkable entry normally toggles it, so this row makes sure that the checked
        // one stays checked.
        QTest::newRow("already checked") << 2 << 2 << "dnd";
        QTest::newRow("another one") << 0 << 1 << "idle";
        QTest::newRow("offline") << 1 << 3 << "offline";
    }
    void clickingPresenceKeepsOneCheckMark()
    {
        QFETCH(int, synced);
        QFETCH(int, clicked);
        QFETCH(QString, value);
        const QStringList values{"online", "idle", "dnd", "offline"};
        QVERIFY(m_tray->syncMenuState({{"isAuthenticated", true}, {"presencePreference", values[synced]}})
                    .isOk());
        const MenuNode status = layout().children[1];
        click(status.children[clicked].id);
        // Compares the whole list, so the click has to produce one action. For "another one",
        // "online" is synced, entry 1 is clicked, and the marks must end as {0,1,0,0}.
        QTRY_COMPARE(
            m_actions,
            QStringList{QStringLiteral("{\"kind\":\"setPresence\",\"presence\":\"%1\"}").arg(value)});
        QList<int> expected{0, 0, 0, 0};
        expected[clicked] = 1;
        QCOMPARE(checks(layout().children[1]), expected);
    }

    void otherItems()
    {
        // Sign-out is greyed out while signed out, so the test signs in first.
        QVERIFY(m_tray->syncMenuState({{"isAuthenticated", true}, {"presencePreference", "online"}}).isOk());
        const MenuNode root = layout();
        click(root.children[3].id);
        QTRY_COMPARE(m_actions, QStringList{"{\"kind\":\"logout\",\"presence\":null}"});

        m_window.hide();
        // Compared relative to the count so far; m_quits can be compared with 1 because this is
        // the one place that clicks quit.
        const int shown = m_shown;
        click(root.children[0].id);
        QTRY_COMPARE(m_shown, shown + 1);
        QVERIFY(m_window.isVisible());

        click(root.children[4].id);
        QTRY_COMPARE(m_quits, 1);
        // Showing and quitting go through the hooks and publish nothing, so the sign-out remains
        // the single action.
        QCOMPARE(m_actions.size(), 1);
    }

    // A left click toggles the window; other clicks never touch it.
    void iconClicks()
    {
        // Starts from a visible window whatever the previous test left behind.
        m_window.showMainWindow();
        QVERIFY(m_window.isVisible());
        callItem("Activate");
        QTRY_VERIFY(!m_window.isVisible());
        // The tray answers a call after handling it; anything it left for later has run once
        // the events posted before are delivered.
        QVERIFY(callItem("SecondaryActivate"));
        QVERIFY(nivola::test::postedEventsDelivered());
        QVERIFY(!m_window.isVisible());
        callItem("Activate");
        QTRY_VERIFY(m_window.isVisible());
        QVERIFY(callItem("SecondaryActivate"));
        QVERIFY(nivola::test::postedEventsDelivered());
        QVERIFY(m_window.isVisible());
        QVERIFY(m_actions.isEmpty());
    }

private:
    QDBusMessage call(const QDBusMessage& message)
    {
        // The tray answers on this thread: never block on it.
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 5000);
        // Waits longer than the 5000 ms D-Bus timeout, so an unanswered call normally ends as an
        // error reply. The invalid message returned here is the last resort.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
            return {};
        return pending.reply();
    }
    // Reads one property of the icon and, as a side effect, looks up the menu's object path the
    // first time it succeeds.
    QVariant itemProperty(const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_item, "/StatusNotifierItem",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        const QDBusMessage reply = call(get);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        if (m_menuPath.isEmpty()) {
            QDBusMessage menu = get;
            menu.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
            const QDBusMessage menuReply = call(menu);
            // On a failed reply value(0) is an invalid variant and the path stays empty, so the
            // next call tries again.
            m_menuPath = qvariant_cast<QDBusVariant>(menuReply.arguments().value(0))
                             .variant()
                             .value<QDBusObjectPath>()
                             .path();
        }
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
    // True when the tray answered the call.
    bool callItem(const QString& method)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_item, "/StatusNotifierItem",
                                                              "org.kde.StatusNotifierItem", method);
        message << 0 << 0;
        return call(message).type() == QDBusMessage::ReplyMessage;
    }
    MenuNode layout()
    {
        // The value of "Id" is not needed; the call is made for the menu path it stores.
        if (m_menuPath.isEmpty())
            itemProperty("Id");
        QDBusMessage get =
            QDBusMessage::createMethodCall(m_item, m_menuPath, "com.canonical.dbusmenu", "GetLayout");
        // Asks for the whole tree: parent 0 is the root, depth -1 sets no limit, and an empty name
        // list means all properties.
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = call(get);
        // A good reply holds a revision and then the tree. Anything shorter gives a node without
        // children, which callers must not index.
        if (reply.arguments().size() < 2)
            return {};
        return parseNode(reply.arguments().at(1).value<QDBusArgument>());
    }
    // Needs m_menuPath, so layout() has to run first, as it does when callers fetch the id. The
    // reply is not examined; callers wait for the effect instead.
    void click(int id)
    {
        QDBusMessage event =
            QDBusMessage::createMethodCall(m_item, m_menuPath, "com.canonical.dbusmenu", "Event");
        // The argument types must match the signature isvu, hence the wrapped variant and the
        // unsigned timestamp.
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        call(event);
    }
    static QStringList labels(const MenuNode& node)
    {
        QStringList out;
        for (const MenuNode& child : node.children)
            out.append(child.label());
        return out;
    }
    static QList<int> checks(const MenuNode& node)
    {
        QList<int> out;
        for (const MenuNode& child : node.children)
            out.append(child.toggleState());
        return out;
    }

    WatcherThread m_watcher;
    EventHub m_events;
    MainWindow m_window;
    std::unique_ptr<Tray> m_tray;
    nivola::client::Subscription m_subscription;
    QString m_item;
    QString m_menuPath;
    QStringList m_actions;
    int m_shown = 0;
    int m_quits = 0;
};

int main(int argc, char* argv[])
{
    // Qt's StatusNotifierItem tray needs a platform with the desktop themes, so this test runs on
    // a throw-away X server instead of offscreen.
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display itself and prints its number once it
    // accepts clients, so the first output also tells that it is ready. "99\n" becomes
    // DISPLAY=":99".
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(10000)) {
        qWarning("Xvfb could not be started");
        return 1;
    }
    const QByteArray display = xvfb.readAllStandardOutput().trimmed();
    qputenv("DISPLAY", ":" + display);
    // The platform plugin is chosen when QApplication is constructed, so the environment has to be
    // complete before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_QUICK_BACKEND", "software");
    qunsetenv("XDG_CURRENT_DESKTOP");
    int status = 0;
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        // Holds a MainWindow by value, so it can be created only after the application object.
        TestTray test;
        status = QTest::qExec(&test, argc, argv);
    }
    // The application is gone by the end of the block above; taking the server away earlier would
    // break its X connection.
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}

#include "tst_tray.moc"
