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
        QCOMPARE(
            httpJson("POST", m_service->url("/__test/messages"),
                     {{"channelId", channelId}, {"authorId", idOf(owner)}, {"count", 1}, {"text", "merhaba"}})
                .status,
            200);
        ClientSession session;
        session.create(*m_service, true);
        session.signIn(*AuthResponse::fromJson(owner.json()));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(*session.window, "textChannelView"), 10000);
        QTRY_VERIFY(isShown(*session.window, "messageAuthor"));
        QVERIFY(frameDrawn(*session.window));
        const QList<AccessibleNode> nodes = accessibleNodes(*session.window);
        const QStringList unnamed = unnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
        const QStringList hidden = hiddenButPresent(nodes);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QLatin1Char('\n'))));
        const QStringList doubled = buttonsWithInsides(nodes);
        QVERIFY2(doubled.isEmpty(), qPrintable(doubled.join(QLatin1Char('\n'))));
    }

private:
    std::unique_ptr<DevService> m_service;
};

QTEST_MAIN(TestAccessibilityView)
#include "tst_accessibility_view.moc"
