#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/BidiText.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/QuickSwitcher.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

using namespace nivola::client;
using namespace nivola::test;

namespace {

void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        collect(child, name, found);
}

bool visibleUpwards(QQuickItem* item)
{
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (!up->isVisible())
            return false;
    }
    return true;
}

// The texts shown by the visible items of that name.
QStringList shownTexts(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> found;
    collect(window.contentItem(), name, found);
    QStringList texts;
    for (QQuickItem* item : std::as_const(found)) {
        if (visibleUpwards(item))
            texts << item->property("text").toString();
    }
    return texts;
}

// Every visible text item of the window that shows one of `needles`, whatever its name.
void textItemsShowing(QQuickItem* root, const QStringList& needles, QList<QQuickItem*>& found)
{
    if (root->inherits("QQuickText") && visibleUpwards(root)) {
        const QString text = root->property("text").toString();
        if (std::any_of(needles.begin(), needles.end(),
                        [&text](const QString& n) { return text.contains(n); }))
            found.append(root);
    }
    for (QQuickItem* child : root->childItems())
        textItemsShowing(child, needles, found);
}

constexpr int kPlainText = 0; // Text.PlainText

std::optional<AuthResponse> login(const DevService& service, const QString& email)
{
    const auto answer =
        httpJson("POST", service.api("/auth/login"), {{"identifier", email}, {"password", "correct horse"}});
    return answer.status == 200 ? AuthResponse::fromJson(answer.json()) : std::nullopt;
}

QString idOf(const HttpResult& registered)
{
    return registered.json().value("user").toObject().value("id").toString();
}

} // namespace

// Names that other people choose, written to hurt: markup that would style a label or fetch an
// image, a right-to-left override, a pile of combining marks. Every kind of name the workspace
// shows carries one, and every label shows it exactly as typed, as plain text; the image's
// address, a listener of this test, never hears from the client.
class TestHostileTextsView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_service = std::make_unique<DevService>(DevService::Options{QStringLiteral(":memory:"), false});
        QVERIFY(m_service->start());
        QVERIFY(m_listener.listen(QHostAddress::LocalHost, 0));
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                ++m_connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }

    void everyNameShownAsTyped_data()
    {
        QTest::addColumn<QString>("hostile");
        QTest::newRow("bold markup") << QStringLiteral("<b>x</b>");
        QTest::newRow("font size") << QStringLiteral("<font size=40>big</font>");
        QTest::newRow("remote image") << QStringLiteral("<img src=\"http://127.0.0.1:%1/x\">");
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Egnp.exe");
        QTest::newRow("combining marks") << QStringLiteral("Zalgo") + QString(300, QChar(0x0301));
    }
    void everyNameShownAsTyped()
    {
        QFETCH(QString, hostile);
        if (hostile.contains(QLatin1String("%1")))
            hostile = hostile.arg(m_listener.serverPort());
        const int connectionsBefore = m_connections;

        // An owner and a member, a server with a category, a text channel with a topic and one
        // message, and a role shown apart: every one named `hostile`.
        const QString ownerName = uniqueName("h");
        const auto owner = registerAccount(*m_service, ownerName);
        const auto member = registerAccount(*m_service, uniqueName("m"));
        QCOMPARE(owner.status, 200);
        QCOMPARE(member.status, 200);
        const QString ownerId = idOf(owner);
        const QString memberId = idOf(member);
        const QJsonObject server = httpJson("POST", m_service->url("/__test/servers"),
                                            {{"ownerId", ownerId}, {"memberIds", QJsonArray{memberId}}})
                                       .json();
        const QString serverId = server.value("serverId").toString();
        const QString channelId = server.value("channelIds").toArray().first().toString();
        QVERIFY(!serverId.isEmpty() && !channelId.isEmpty());
        const QString ownerToken = AuthResponse::fromJson(owner.json())->accessToken;
        const QString categoryId =
            httpJson("POST", m_service->api("/servers/" + serverId + "/channels/categories"), {{"name", "k"}},
                     bearer(ownerToken))
                .json()
                .value("id")
                .toString();
        QVERIFY(!categoryId.isEmpty());
        const QString roleId = httpJson("POST", m_service->url("/__test/roles"),
                                        {{"serverId", serverId},
                                         {"name", "r"},
                                         {"permissions", QJsonArray()},
                                         {"displaySeparately", true}})
                                   .json()
                                   .value("roleId")
                                   .toString();
        QCOMPARE(httpJson("PUT", m_service->url("/__test/member-roles"),
                          {{"serverId", serverId}, {"userId", ownerId}, {"roleIds", QJsonArray{roleId}}})
                     .status,
                 204);
        QCOMPARE(
            httpJson("POST", m_service->url("/__test/messages"),
                     {{"channelId", channelId}, {"authorId", memberId}, {"count", 1}, {"text", "merhaba"}})
                .status,
            200);
        const auto named = [&hostile](const QString& id) {
            return QJsonObject{{"id", id}, {"name", hostile}};
        };
        QCOMPARE(
            httpJson(
                "PUT", m_service->url("/__test/texts"),
                {{"users",
                  QJsonArray{QJsonObject{{"id", ownerId}, {"displayName", hostile}, {"username", hostile}},
                             QJsonObject{{"id", memberId}, {"displayName", hostile}}}},
                 {"servers", QJsonArray{named(serverId)}},
                 {"categories", QJsonArray{named(categoryId)}},
                 {"channels",
                  QJsonArray{QJsonObject{{"id", channelId}, {"name", hostile}, {"topic", hostile}}}},
                 {"roles", QJsonArray{named(roleId)}}})
                .status,
            204);
        // Signed in afterwards, so that the own names come from the service as they are now.
        const auto auth = login(*m_service, ownerName + QStringLiteral("@example.test"));
        QVERIFY(auth);
        QCOMPARE(auth->user.displayName, hostile);

        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        session.signIn(*auth);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window, "textChannelView"), 10000);
        QTRY_COMPARE(runtime.servers()->activeChannelId(), channelId);

        const auto shows = [&window](const char* name, const QString& expected) {
            return QTest::qWaitFor([&] { return shownTexts(window, QLatin1String(name)).contains(expected); },
                                   10000);
        };
        const QString isolated = bidi::isolated(hostile);
        QVERIFY(shows("serverHeaderName", hostile));
        QVERIFY(shows("channelRowName", hostile));
        QVERIFY(shows("channelRowName", hostile.toUpper())); // the category
        QVERIFY(shows("centreChannelName", QStringLiteral("# ") + hostile));
        QVERIFY(shows("centreChannelTopic", hostile));
        QVERIFY(shows("ownName", hostile));
        QVERIFY(shows("ownUsername", QStringLiteral("@") + hostile));
        QVERIFY(shows("messageAuthor", hostile));
        QVERIFY(shows("memberName", hostile));
        QVERIFY(shows("memberGroupTitle", isolated + QStringLiteral(" — 1"))); // the role
        QVERIFY(shows(
            "composerInputPlaceholder",
            runtime.localizer()->translate(QStringLiteral("chat.placeholder"), {{"channel", hostile}})));
        QVERIFY(
            shownTexts(window, QStringLiteral("composerInputPlaceholder")).constFirst().contains(isolated));

        // The rail's tool tip names the server.
        QQuickItem* railButton = findItem(window.contentItem(), QStringLiteral("serverButton_") + serverId);
        QVERIFY(railButton);
        // From elsewhere first: the pointer may still stand where the last case left it.
        QTest::mouseMove(&window, QPoint(window.width() / 2, window.height() / 2));
        QTest::mouseMove(
            &window,
            railButton->mapToScene(QPointF(railButton->width() / 2, railButton->height() / 2)).toPoint());
        QVERIFY(shows("railToolTipText", hostile));

        // A toast that quotes the name.
        runtime.toasts()->info(
            runtime.localizer()->translate(QStringLiteral("app.session.signedInAs"), {{"name", hostile}}));
        QVERIFY(shows("toastText", QStringLiteral("Signed in as ") + isolated));

        // The quick switcher finds the server and the channel by the name.
        runtime.quickSwitcher()->toggle();
        runtime.quickSwitcher()->setQuery(hostile);
        QVERIFY(shows("quickSwitcherName", hostile));
        QTRY_COMPARE(shownTexts(window, QStringLiteral("quickSwitcherName")).count(hostile), 2);
        QVERIFY(shows("quickSwitcherDetail", hostile)); // the channel's server

        // Every label that shows the name, whatever view it belongs to, draws plain text.
        QList<QQuickItem*> labels;
        textItemsShowing(window.contentItem(), {hostile, hostile.toUpper(), isolated}, labels);
        QVERIFY(labels.size() >= 12);
        for (QQuickItem* label : std::as_const(labels))
            QVERIFY2(label->property("textFormat").toInt() == kPlainText,
                     qPrintable(label->objectName() + QStringLiteral(" reads markup")));
        screenshot(window,
                   QStringLiteral("hostile-texts-switcher-") + QString::fromLatin1(QTest::currentDataTag()));
        runtime.quickSwitcher()->close();

        // The dialog that confirms deleting the channel names it.
        QObject* deleteDialog =
            runtime.rootItem()->findChild<QObject*>(QStringLiteral("channelDeleteDialog"));
        QVERIFY(deleteDialog);
        QVERIFY(QMetaObject::invokeMethod(deleteDialog, "openFor", Q_ARG(QVariant, QStringLiteral("text")),
                                          Q_ARG(QVariant, channelId)));
        QVERIFY(shows("channelDeleteName", hostile));
        screenshot(window,
                   QStringLiteral("hostile-texts-dialog-") + QString::fromLatin1(QTest::currentDataTag()));
        QMetaObject::invokeMethod(deleteDialog, "close");

        // Everything above has been drawn (the screenshots waited for frames) and every load
        // it started has been handed to the event loop: an image the markup named would have
        // been asked for by now.
        QVERIFY(frameDrawn(window));
        QVERIFY(postedEventsDelivered());
        QCOMPARE(m_connections, connectionsBefore);
        await(runtime.session()->logout());
    }

    // The listener hears a label that does read markup: so its silence above means something.
    void aMarkupLabelWouldFetch()
    {
        QQuickWindow window;
        window.resize(200, 100);
        window.show();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(
            QStringLiteral("import QtQuick\nText { text: '<img src=\"http://127.0.0.1:%1/control\">' }")
                .arg(m_listener.serverPort())
                .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        qobject_cast<QQuickItem*>(object.get())->setParentItem(window.contentItem());
        const int before = m_connections;
        QTRY_VERIFY_WITH_TIMEOUT(m_connections > before, 10000);
    }

private:
    static void screenshot(QQuickWindow& window, const QString& name)
    {
        QVERIFY(frameDrawn(window));
        QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
    }

    std::unique_ptr<DevService> m_service;
    QTcpServer m_listener;
    int m_connections = 0;
};

QTEST_MAIN(TestHostileTextsView)
#include "tst_hostile_texts_view.moc"
