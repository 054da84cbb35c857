#include "client/core/api/AuthResponse.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/AccessibleTree.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QAccessible>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

using namespace nivola::client;
using namespace nivola::test;

namespace {

QString idOf(const HttpResult& registered)
{
    return registered.json().value("user").toObject().value("id").toString();
}

// Shown controls a user acts on that a screen reader could only call by their role.
// Nodes a screen reader would find although nothing of them is shown.
QStringList hiddenButPresent(const QList<AccessibleNode>& nodes)
{
    QStringList found;
    for (const AccessibleNode& node : nodes) {
        if (node.state.invisible && !node.name.isEmpty())
            found << node.origin() + QStringLiteral(" \"") + node.name + QLatin1Char('"');
    }
    return found;
}

QStringList unnamedControls(const QList<AccessibleNode>& nodes)
{
    QStringList found;
    for (const AccessibleNode& node : nodes) {
        if (!node.state.invisible && isInteractive(node.role) && node.name.trimmed().isEmpty())
            found << node.origin();
    }
    return found;
}

// Buttons that a screen reader would read twice: their name, then their own label inside them.
QStringList buttonsWithInsides(const QList<AccessibleNode>& nodes)
{
    QStringList found;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const AccessibleNode& button = nodes.at(i);
        if (button.state.invisible || button.role != QAccessible::Button)
            continue;
        for (qsizetype k = i + 1; k < nodes.size() && nodes.at(k).depth > button.depth; ++k) {
            if (nodes.at(k).role == QAccessible::StaticText && !nodes.at(k).state.invisible)
                found << button.origin() + QStringLiteral(" reads \"") + nodes.at(k).name + QLatin1Char('"');
        }
    }
    return found;
}

// What the assistive technology was told appeared: role and name of every shown object.
QList<QPair<QAccessible::Role, QString>> g_shown;

void recordShown(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::ObjectShow)
        return;
    if (QAccessibleInterface* shown = event->accessibleInterface())
        g_shown.append({shown->role(), shown->text(QAccessible::Name)});
}

} // namespace

// The window as a screen reader and a keyboard-only user meet it, through Qt's accessibility
// interface: every control named, the content readable, the main places reachable with Tab.
class TestAccessibilityView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Switched on as a screen reader's arrival would: Qt reports changes (and Qt Quick fills in
        // some roles) only while accessibility is active, which the offscreen platform never is.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QVERIFY(QAccessible::isActive());
        m_service = std::make_unique<DevService>(DevService::Options{QStringLiteral(":memory:"), false});
        QVERIFY(m_service->start());
    }

    void signInScreen()
    {
        ClientSession session;
        session.create(*m_service, true);
        QTRY_VERIFY(isShown(*session.window, "signInScreen"));
        QVERIFY(frameDrawn(*session.window));
        const QList<AccessibleNode> nodes = accessibleNodes(*session.window);
        const QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
        const QStringList hidden = hiddenButPresent(nodes);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
        const QStringList doubled = buttonsWithInsides(nodes);
        QVERIFY2(doubled.isEmpty(), qPrintable(doubled.join(QLatin1Char('\n'))));

        // The password field says what it is for, and that it is one: what is typed stays unspoken.
        const auto password = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.object && node.object->objectName() == QLatin1String("passwordFieldInput");
        });
        QVERIFY(password != nodes.end());
        QCOMPARE(password->name, QStringLiteral("Password"));
        QVERIFY(password->state.passwordEdit);
    }

    // A toast is spoken when it appears, as a polite live region is.
    void toastsAreAnnounced()
    {
        ClientSession session;
        session.create(*m_service, true);
        QTRY_VERIFY(isShown(*session.window, "signInScreen"));
        g_shown.clear();
        const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(recordShown);
        session.runtime->toasts()->info(QStringLiteral("Saved"));
        const bool announced = QTest::qWaitFor(
            [] { return g_shown.contains(qMakePair(QAccessible::AlertMessage, QStringLiteral("Saved"))); });
        QAccessible::installUpdateHandler(previous);
        QVERIFY(announced);
    }

    void workspace()
    {
        const auto owner = registerAccount(*m_service, uniqueName("a"));
        QCOMPARE(owner.status, 200);
        const QJsonObject server =
            httpJson("POST", m_service->url("/__test/servers"), {{"ownerId", idOf(owner)}}).json();
        const QString channelId = server.value("channelIds").toArray().first().toString();
        QCOMPARE(httpJson("POST", m_service->url("/__test/messages"),
                          {{"channelId", channelId},
                           {"authorId", idOf(owner)},
                           {"count", 1},
                           {"text", "bak https://example.com/a"}})
                     .status,
                 200);
        ClientSession session;
        session.create(*m_service, true);
        session.signIn(*AuthResponse::fromJson(owner.json()));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(*session.window, "textChannelView"), 10000);
        QTRY_VERIFY(isShown(*session.window, "messageAuthor"));
        QVERIFY(frameDrawn(*session.window));
        const QList<AccessibleNode> nodes = accessibleNodes(*session.window);
        // A message row reads as author, time and text, its link beside it as a link.
        const auto row = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.object && node.object->objectName().startsWith(QLatin1String("messageRow_"));
        });
        QVERIFY(row != nodes.end());
        QCOMPARE(row->role, QAccessible::ListItem);
        const QString author = owner.json().value("user").toObject().value("displayName").toString();
        QVERIFY2(row->name.startsWith(author + QStringLiteral(", ")) &&
                     row->name.endsWith(QStringLiteral(", bak https://example.com/a 1")),
                 qPrintable(row->name));
        const auto link = std::find_if(
            row + 1, nodes.end(), [](const AccessibleNode& node) { return node.role == QAccessible::Link; });
        QVERIFY(link != nodes.end() && link->depth > row->depth);
        QCOMPARE(link->name, QStringLiteral("https://example.com/a"));

        const QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
        const QStringList hidden = hiddenButPresent(nodes);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
        const QStringList doubled = buttonsWithInsides(nodes);
        QVERIFY2(doubled.isEmpty(), qPrintable(doubled.join(QLatin1Char('\n'))));
    }

    // Tab walks the main places in the order of the layout, and never into something off screen.
    void tabReachesTheMainPlaces()
    {
        const auto owner = registerAccount(*m_service, uniqueName("t"));
        QCOMPARE(owner.status, 200);
        const QJsonObject server =
            httpJson("POST", m_service->url("/__test/servers"), {{"ownerId", idOf(owner)}}).json();
        const QString channelId = server.value("channelIds").toArray().first().toString();
        QCOMPARE(
            httpJson("POST", m_service->url("/__test/messages"),
                     {{"channelId", channelId}, {"authorId", idOf(owner)}, {"count", 3}, {"text", "selam"}})
                .status,
            200);
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        session.signIn(*AuthResponse::fromJson(owner.json()));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window, "textChannelView"), 10000);
        QTRY_VERIFY(isShown(window, "messageAuthor"));
        QTRY_VERIFY(window.activeFocusItem());

        QStringList walk;
        QQuickItem* first = window.activeFocusItem();
        for (int step = 0; step < 80; ++step) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QQuickItem* focused = window.activeFocusItem();
            QVERIFY(focused);
            if (focused == first)
                break;
            QString name = focused->objectName();
            for (QQuickItem* up = focused->parentItem(); name.isEmpty() && up; up = up->parentItem())
                name = up->objectName();
            walk << name;
            const QRectF rect = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            QVERIFY2(focused->isVisible() && rect.intersects(QRectF(0, 0, window.width(), window.height())),
                     qPrintable(name + QStringLiteral(" is off screen")));
        }
        const auto reached = [&walk](const QString& prefix) {
            return std::any_of(walk.begin(), walk.end(),
                               [&prefix](const QString& name) { return name.startsWith(prefix); });
        };
        for (const char* place : {"homeButton", "serverButton_", "serverHeader", "channelRow_",
                                  "presenceButton", "messageRow_", "messageAction_reply", "memberList"})
            QVERIFY2(reached(QLatin1String(place)),
                     qPrintable(QStringLiteral("Tab never reaches ") + QLatin1String(place) +
                                QStringLiteral(": ") + walk.join(QLatin1Char(' '))));
        // The rail comes before the channels, the channels before the messages, as they are laid out.
        const auto at = [&walk](const QString& prefix) {
            return std::find_if(walk.begin(), walk.end(),
                                [&prefix](const QString& name) { return name.startsWith(prefix); }) -
                   walk.begin();
        };
        QVERIFY(at(QStringLiteral("serverButton_")) < at(QStringLiteral("channelRow_")));
        QVERIFY(at(QStringLiteral("channelRow_")) < at(QStringLiteral("messageRow_")));

        // Enter presses the focused button as Space does: the presence button opens its menu.
        QQuickItem* presence = findItem(window.contentItem(), QStringLiteral("presenceButton"));
        presence->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Return);
        QObject* menu = window.contentItem()->findChild<QObject*>(QStringLiteral("presenceMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
    }

private:
    std::unique_ptr<DevService> m_service;
};

QTEST_MAIN(TestAccessibilityView)
#include "tst_accessibility_view.moc"
