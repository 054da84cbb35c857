/*
 * Runs the real client window against a local DevService and checks it the way a screen reader and
 * a keyboard would meet it. The helpers turn a snapshot of the accessibility tree, or a round of
 * Tab presses, into lists of readable faults, and a test passes when its list is empty.
 * checkDialog joins both for one open dialog and leaves it closed. Accessibility must be active
 * before any window is made, which initTestCase sees to. All tests share the one service; the
 * dialog and picture rows also share one signed-in window, so each must leave it as it found it.
 */
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/stores/ExternalLinkStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/messaging/NotificationCenter.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/KeyboardShortcuts.h"
#include "client/shell/QuickSwitcher.h"
#include "client/shell/SignInViewModel.h"
#include "client/social/ConversationCentre.h"
#include "client/social/ConversationService.h"
#include "client/social/GroupRename.h"
#include "client/social/MemberPicker.h"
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

// Takes the id out of a registration answer. A missing key gives an empty string rather than an
// error, so callers that care compare the status first.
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
        // Only invisible nodes that carry a name are reported; one without a name has nothing to
        // read out.
        if (node.state.invisible && !node.name.isEmpty())
            found << node.origin() + QStringLiteral(" \"") + node.name + QLatin1Char('"');
    }
    return found;
}

// Lists the origin of each visible interactive node without a name. The name is trimmed first, so
// one made of spaces counts as missing.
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
        // The list holds a parent before its children, so the nodes after a button that lie deeper
        // are its descendants, and the first one at its depth or above ends them. With depths 3
        // (the button), 4, 5, 3, the two middle nodes are looked at and the last stops the loop.
        for (qsizetype k = i + 1; k < nodes.size() && nodes.at(k).depth > button.depth; ++k) {
            if (nodes.at(k).role == QAccessible::StaticText && !nodes.at(k).state.invisible)
                found << button.origin() + QStringLiteral(" reads \"") + nodes.at(k).name + QLatin1Char('"');
        }
    }
    return found;
}

// What the assistive technology was told appeared: role and name of every shown object.
QList<QPair<QAccessible::Role, QString>> g_shown;

// Qt takes the update handler as a plain function pointer, which cannot capture anything, so the
// findings go into the global g_shown. Whoever installs this handler clears the list first.
void recordShown(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::ObjectShow)
        return;
    // An event may come without an interface, and then there is no role or name to keep.
    if (QAccessibleInterface* shown = event->accessibleInterface())
        g_shown.append({shown->role(), shown->text(QAccessible::Name)});
}

// Every finding of the tree checks at once: unnamed controls, hidden nodes, labels read twice.
QStringList treeFaults(QQuickWindow& window)
{
    // One snapshot feeds all three checks, so they judge the same moment of the window.
    const QList<AccessibleNode> nodes = accessibleNodes(window);
    return unnamedControls(nodes) + hiddenButPresent(nodes) + buttonsWithInsides(nodes);
}

// Names an item for fault messages and prefix matching: its own object name, else that of the
// nearest named ancestor, else its class name. The ancestor step matters because focus often lands
// on an unnamed inner item of a named control. A null item gives an empty string.
QString nameOf(QQuickItem* item)
{
    QString name = item ? item->objectName() : QString();
    for (QQuickItem* up = item ? item->parentItem() : nullptr; name.isEmpty() && up; up = up->parentItem())
        name = up->objectName();
    return name.isEmpty() && item ? QString::fromLatin1(item->metaObject()->className()) : name;
}

// Scene coordinates make items with different parents comparable with each other and with the
// window's own rectangle.
QRectF sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Walks up the parents from the item. The root counts as inside itself, and a null item is inside
// nothing, so a window without a focused item simply fails the test and can be retried.
bool inside(QQuickItem* item, QQuickItem* root)
{
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (up == root)
            return true;
    }
    return false;
}

// Whether `later` is laid out before `earlier` as a reader goes: wholly above it, or beside it
// on its left on the same line.
bool readsBefore(const QRectF& later, const QRectF& earlier)
{
    // Two items share a line when their vertical spans overlap by more than a pixel. Spans 0 to 20
    // and 19 to 39 only touch, so they are two lines; 0 to 20 and 10 to 30 are one.
    const bool sameLine = later.top() < earlier.bottom() - 1 && earlier.top() < later.bottom() - 1;
    // The extra pixel forgives rounding between neighbours. On one line, a `later` ending at x =
    // 50 comes before an `earlier` starting at 60, so the pair counts as going back.
    return (!sameLine && later.bottom() <= earlier.top() + 1) ||
           (sameLine && later.right() <= earlier.left() + 1);
}

// The items Tab gives the focus to, starting from the focused one, until it comes back round to
// it (or `limit` presses). Each must be shown, on screen and, when `scope` is set, inside it.
struct TabWalk
{
    // In the order they got the focus, the starting item first and not repeated at the end. The
    // pointers are borrowed from the window and hold only while its items live.
    QList<QQuickItem*> items;
    // Stays false without any fault when the limit runs out, for instance if Tab circles among
    // later items and misses the first. Callers therefore check it as well as the faults.
    bool cameBack = false;
    QStringList faults;

    // One name per stop, so a control with several unnamed focus items inside shows up several
    // times.
    [[nodiscard]] QStringList names() const
    {
        QStringList out;
        for (QQuickItem* item : items)
            out << nameOf(item);
        return out;
    }
    // Matches by prefix because some object names end in an id: "inboxEntry_" finds the entry
    // whatever conversation it belongs to.
    [[nodiscard]] bool reaches(const QString& prefix) const
    {
        const QStringList all = names();
        return std::any_of(all.begin(), all.end(),
                           [&prefix](const QString& name) { return name.startsWith(prefix); });
    }
};

// Presses real Tab keys, so it moves the window's focus; after a full round the focus is back
// where it started. The caller sets the starting point by focusing an item first.
TabWalk walkTab(QQuickWindow& window, QQuickItem* scope, int limit = 60)
{
    TabWalk walk;
    QQuickItem* first = window.activeFocusItem();
    if (!first) {
        walk.faults << QStringLiteral("nothing has the focus");
        return walk;
    }
    walk.items << first;
    for (int step = 0; step < limit; ++step) {
        // The window handles the key as it would a user's, so focus scopes and controls that keep
        // Tab for themselves take part in the result.
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        if (!focused) {
            walk.faults << QStringLiteral("the focus left the window");
            break;
        }
        // Round to the first, or staying on the one control there is.
        if (focused == first || (focused == walk.items.last() && walk.items.size() == 1)) {
            // The second case is a dialog with a single control: Tab has nowhere else to go, so
            // staying put is a complete round and not a trap.
            walk.cameBack = true;
            break;
        }
        // With more than one item seen, an unchanged focus means a control swallows Tab. Stopping
        // here keeps the same item from being added until the limit.
        if (focused == walk.items.last()) {
            walk.faults << QStringLiteral("Tab stays in ") + nameOf(focused);
            break;
        }
        walk.items << focused;
    }
    // Geometry is looked at after the walk, so each item is judged by where it lies once the focus
    // has gone round.
    for (QQuickItem* item : walk.items) {
        const QRectF rect = sceneRect(item);
        // Partly on screen is enough; only an item hidden or wholly outside the window is a fault.
        if (!item->isVisible() || !rect.intersects(QRectF(0, 0, window.width(), window.height())))
            walk.faults << nameOf(item) + QStringLiteral(" is off screen");
        if (scope && !inside(item, scope))
            walk.faults << nameOf(item) + QStringLiteral(" is outside the dialog");
    }
    return walk;
}

// Where Tab goes back against the layout. Going round, it goes back once, from the last control
// to the first; any other step back is out of order.
QStringList againstLayout(const TabWalk& walk)
{
    QStringList found;
    const qsizetype n = walk.items.size();
    // The modulo pairs the last item with the first, so the way round is judged as well. A single
    // item would be paired with itself, hence n > 1.
    for (qsizetype i = 0; n > 1 && i < n; ++i) {
        QQuickItem* from = walk.items.at(i);
        QQuickItem* to = walk.items.at((i + 1) % n);
        if (readsBefore(sceneRect(to), sceneRect(from)))
            found << nameOf(from) + QStringLiteral(" -> ") + nameOf(to);
    }
    // Three controls A, B, C from top to bottom give one step back, C -> A, which is the round
    // itself and is dropped. With two or more steps back all of them are reported, the round
    // included.
    if (found.size() <= 1)
        found.clear();
    return found;
}

// Popups are plain objects and not items in the visual tree, so they are searched for through the
// QObject children. The result is null if there is none of that name.
QObject* dialogNamed(const ClientRuntime& runtime, const QString& name)
{
    return runtime.rootItem()->findChild<QObject*>(name);
}

// Uses "opened", which a popup sets only once its enter transition is over, so what is read
// afterwards is the settled dialog.
bool dialogOpen(const ClientRuntime& runtime, const QString& name)
{
    const QObject* dialog = dialogNamed(runtime, name);
    return dialog && dialog->property("opened").toBool();
}

// Uses "visible", which stays true until the exit transition ends. During either transition a
// dialog is thus neither open nor closed here, and callers have to wait with QTRY. A dialog that
// does not exist counts as closed.
bool dialogClosed(const ClientRuntime& runtime, const QString& name)
{
    const QObject* dialog = dialogNamed(runtime, name);
    return !dialog || !dialog->property("visible").toBool();
}

// A dialog as a keyboard and screen-reader user meets it: every control named, nothing hidden
// in the tree, Tab kept inside it and going round in the order of its layout (when it is one
// column), never to something off screen; Escape closes it.
void checkDialog(QQuickWindow& window, const ClientRuntime& runtime, const QString& name, bool oneColumn)
{
    // The check macros return from this helper alone: a failure is recorded, but the calling test
    // carries on with its next line.
    QTRY_VERIFY2(dialogOpen(runtime, name), qPrintable(name));
    QVERIFY(frameDrawn(window));
    // Focus may arrive after the dialog reports itself open, and walkTab cannot start without it.
    QTRY_VERIFY(window.activeFocusItem());
    // Covers the whole window and not just the dialog, so a fault behind it is reported under the
    // dialog's name.
    const QStringList faults = treeFaults(window);
    QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
    auto* content = qvariant_cast<QQuickItem*>(dialogNamed(runtime, name)->property("contentItem"));
    QVERIFY(content);
    // The scope is the item around the content, so controls placed next to the content within the
    // dialog still count as inside.
    const TabWalk walk = walkTab(window, content->parentItem());
    QVERIFY2(walk.faults.isEmpty(),
             qPrintable(name + QStringLiteral(": ") + walk.faults.join(QLatin1Char('\n'))));
    // Checked after the faults, because a trapped or lost focus also ends the walk early and its
    // fault says more.
    QVERIFY2(walk.cameBack, qPrintable(name + QStringLiteral(" never brings Tab back: ") +
                                       walk.names().join(QLatin1Char(' '))));
    // Reading order is only well defined by readsBefore for a plain column; with columns side by
    // side, going from the foot of one to the head of the next would look like a step back.
    if (oneColumn) {
        const QStringList wrong = againstLayout(walk);
        QVERIFY2(wrong.isEmpty(), qPrintable(name + QStringLiteral(": ") + wrong.join(QLatin1Char('\n'))));
    }
    // Last, because everything above needs the dialog open. Closing it also readies a shared
    // window for the next dialog.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY2(dialogClosed(runtime, name), qPrintable(name + QStringLiteral(" stays open after Escape")));
}

QQuickItem* itemNamed(QQuickWindow& window, const QString& name)
{
    return findItem(window.contentItem(), name);
}

// Delivers posted events before waiting for a frame, so changes still queued are in the picture.
void saveShot(QQuickWindow& window, const QString& name)
{
    QVERIFY(postedEventsDelivered());
    QVERIFY(frameDrawn(window));
    QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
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
        // Kept for the whole run, so accounts and servers of earlier tests are still there. Each
        // test registers its own accounts through uniqueName rather than counting on an empty
        // service.
        m_service = std::make_unique<DevService>(DevService::Options{QStringLiteral(":memory:"), false});
        QVERIFY(m_service->start());
    }

    void signInScreen()
    {
        ClientSession session;
        session.create(*m_service, true);
        // Nothing is signed in here, so the client shows its first screen; the tree is read only
        // after a frame has been drawn.
        QTRY_VERIFY(isShown(*session.window, "signInScreen"));
        QVERIFY(frameDrawn(*session.window));
        const QList<AccessibleNode> nodes = accessibleNodes(*session.window);
        // The three checks run apart instead of through treeFaults because the same snapshot is
        // needed again for the password field.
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
        // Must come before the iterator is used: a missing field would otherwise be a read past
        // the end of the list.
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
        // Cleared before the handler goes in, so a match can only come from this toast.
        g_shown.clear();
        const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(recordShown);
        session.runtime->toasts()->info(QStringLiteral("Saved"));
        // The outcome is kept in a variable instead of being asserted here, because a failing
        // check returns at once and would leave recordShown installed for the tests that follow.
        const bool announced = QTest::qWaitFor(
            [] { return g_shown.contains(qMakePair(QAccessible::AlertMessage, QStringLiteral("Saved"))); });
        QAccessible::installUpdateHandler(previous);
        QVERIFY(announced);
    }

    void workspace()
    {
        // The owner is registered over HTTP, and the same answer later signs the client in, so the
        // sign-in form plays no part here.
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
        // Signing in and loading the first channel involve the service, hence the longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(*session.window, "textChannelView"), 10000);
        QTRY_VERIFY(isShown(*session.window, "messageAuthor"));
        QVERIFY(frameDrawn(*session.window));
        const QList<AccessibleNode> nodes = accessibleNodes(*session.window);
        // A message row reads as author, time and text, its link beside it as a link.
        const auto row = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.object && node.object->objectName().startsWith(QLatin1String("messageRow_"));
        });
        QVERIFY(row != nodes.end());
        // As a list item the whole message can be read in one go, with its name joined from
        // author, time and text.
        QCOMPARE(row->role, QAccessible::ListItem);
        const QString author = owner.json().value("user").toObject().value("displayName").toString();
        QVERIFY2(row->name.startsWith(author + QStringLiteral(", ")) &&
                     row->name.endsWith(QStringLiteral(", bak https://example.com/a 1")),
                 qPrintable(row->name));
        // The search starts behind the row, because the snapshot lists a node's descendants after
        // it. The depth check then refuses a link that is not nested more deeply than the row.
        const auto link = std::find_if(
            row + 1, nodes.end(), [](const AccessibleNode& node) { return node.role == QAccessible::Link; });
        QVERIFY(link != nodes.end() && link->depth > row->depth);
        // The name is the address alone, without the number that follows it in the text.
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
        // Three messages in the first channel give the message list rows for Tab to land on.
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
        // Whatever has the focus now becomes the mark at which the round ends, so there must be
        // something.
        QTRY_VERIFY(window.activeFocusItem());

        QStringList walk;
        QQuickItem* first = window.activeFocusItem();
        // 80 presses only bound the loop. Running out is no failure by itself; the list of places
        // below decides.
        for (int step = 0; step < 80; ++step) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QQuickItem* focused = window.activeFocusItem();
            QVERIFY(focused);
            // Leaves before recording, so the starting item is not in the list and every recorded
            // place was really reached by a press.
            if (focused == first)
                break;
            QString name = focused->objectName();
            // Climbs to the nearest named ancestor as nameOf does, but leaves the name empty if
            // there is none.
            for (QQuickItem* up = focused->parentItem(); name.isEmpty() && up; up = up->parentItem())
                name = up->objectName();
            walk << name;
            // Measured while the item has the focus, unlike in walkTab: a list may scroll as the
            // focus moves on, and what counts is that the item is in view when Tab reaches it.
            const QRectF rect = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            QVERIFY2(focused->isVisible() && rect.intersects(QRectF(0, 0, window.width(), window.height())),
                     qPrintable(name + QStringLiteral(" is off screen")));
        }
        // By prefix, since server, channel and message names carry an id after the underscore.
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
            // Gives the position of the first stop with that prefix, or the length of the list if
            // there is none. For homeButton, serverButton_1, channelRow_2 the last two give 1 and
            // 2. The loop above has already shown that the places compared exist.
            return std::find_if(walk.begin(), walk.end(),
                                [&prefix](const QString& name) { return name.startsWith(prefix); }) -
                   walk.begin();
        };
        QVERIFY(at(QStringLiteral("serverButton_")) < at(QStringLiteral("channelRow_")));
        QVERIFY(at(QStringLiteral("channelRow_")) < at(QStringLiteral("messageRow_")));

        // Enter presses the focused button as Space does: the presence button opens its menu.
        QQuickItem* presence = findItem(window.contentItem(), QStringLiteral("presenceButton"));
        // Focus is given with the reason Tab would have, so the button is in the state a keyboard
        // user meets.
        presence->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Return);
        QObject* menu = window.contentItem()->findChild<QObject*>(QStringLiteral("presenceMenu"));
        QVERIFY(menu);
        // The menu is fully open only after its transition, so this waits.
        QTRY_VERIFY(menu->property("opened").toBool());
    }

    // A button busy with its action ("Continuing...") is read as unavailable, not as a button to
    // press again.
    void aBusyButtonSaysSo()
    {
        const QString username = uniqueName("b");
        QCOMPARE(registerAccount(*m_service, username).status, 200);
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        QTRY_VERIFY(isShown(window, "signInScreen"));
        auto* vm = window.contentItem()->findChild<SignInViewModel*>(QStringLiteral("signInViewModel"));
        QVERIFY(vm);
        // Holds the login answer back for three seconds. It has to be in place before submit(),
        // and it gives the time to read the tree while the button is still busy.
        QCOMPARE(httpJson("POST", m_service->url("/__test/faults"),
                          {{"method", "POST"}, {"path", "/api/auth/login"}, {"delayMs", 3000}})
                     .status,
                 204);
        vm->setIdentifier(username);
        vm->setPassword(QStringLiteral("correct horse"));
        vm->submit();
        // Waiting for the model first makes sure the frame and the snapshot below show the busy
        // state.
        QTRY_VERIFY(vm->submitting());
        QVERIFY(frameDrawn(window));
        const QList<AccessibleNode> nodes = accessibleNodes(window);
        const auto submit = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.object && node.object->objectName() == QLatin1String("submitButton");
        });
        QVERIFY(submit != nodes.end());
        // The label changes while busy, so this also proves that the snapshot fell within the
        // delay.
        QCOMPARE(submit->name, QStringLiteral("Continuing..."));
        // Qt 6.4 reports no disabled state for Qt Quick controls; the button says it itself.
        QVERIFY2(submit->state.disabled || submit->state.busy ||
                     submit->description == QLatin1String("Unavailable"),
                 "the busy button reads as ready");
        // Lets the delayed answer arrive before the session is torn down; ten seconds leave ample
        // room over the three of the delay.
        QTRY_VERIFY_WITH_TIMEOUT(!vm->submitting(), 10000);
    }

    // The agreements open from the registration form as a dialog of their own.
    void agreementsDialog()
    {
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        QTRY_VERIFY(isShown(window, "signInScreen"));
        auto* vm = window.contentItem()->findChild<SignInViewModel*>(QStringLiteral("signInViewModel"));
        QVERIFY(vm);
        vm->switchMode();
        // The documents are loaded after the switch to registration, and one of them is opened by
        // its name further down.
        QTRY_COMPARE(vm->legalDocuments().size(), 2);
        // A validation message is read with its field, as the field's description.
        vm->submit();
        // The form is still empty, so submitting it raises the errors for the required fields
        // without an account being made.
        QTRY_VERIFY(!vm->fieldErrors().isEmpty());
        QVERIFY(frameDrawn(window));
        const QList<AccessibleNode> nodes = accessibleNodes(window);
        const auto username = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.object && node.object->objectName() == QLatin1String("usernameFieldInput");
        });
        QVERIFY(username != nodes.end());
        // The error is expected on the input itself, the node a screen reader stands on while
        // typing, and not merely as text nearby.
        QCOMPARE(username->role, QAccessible::EditableText);
        QCOMPARE(username->description, QStringLiteral("This field is required."));
        vm->openDocument(QStringLiteral("terms-of-service"));
        checkDialog(window, *session.runtime, QStringLiteral("legalDocumentDialog"), true);
    }

    // The window's shortcuts move between channels, unread channels and servers and into the
    // composer, and Ctrl+/ or F1 lists them.
    void shortcutsMoveAround()
    {
        // The owner drives the window; the second account is a member of the first server so that
        // it can write there and make a channel unread.
        const auto owner = registerAccount(*m_service, uniqueName("k"));
        const auto other = registerAccount(*m_service, uniqueName("m"));
        QCOMPARE(owner.status, 200);
        QCOMPARE(other.status, 200);
        const QJsonObject server =
            httpJson("POST", m_service->url("/__test/servers"),
                     {{"ownerId", idOf(owner)}, {"memberIds", QJsonArray{idOf(other)}}, {"textChannels", 4}})
                .json();
        const QString serverId = server.value("serverId").toString();
        QStringList channels;
        // Keeps the order the service gave, which the checks below take as the order on screen:
        // indexOf on this list tells which channel is active, and -1 would mean one of another
        // server.
        for (const QJsonValue& id : server.value("channelIds").toArray())
            channels << id.toString();
        QCOMPARE(channels.size(), 4);
        // A second server is needed for the keys that move along the rail.
        const QString secondServer =
            httpJson("POST", m_service->url("/__test/servers"), {{"ownerId", idOf(owner)}, {"name", "Zeta"}})
                .json()
                .value("serverId")
                .toString();
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        session.signIn(*AuthResponse::fromJson(owner.json()));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window, "textChannelView"), 10000);
        ServerStore& servers = *runtime.servers();
        // With two servers, either may be the one shown after signing in, so the one with four
        // channels is opened only if it is not already active.
        if (servers.activeServerId() != serverId)
            await(runtime.serverService()->openServer(serverId));
        QTRY_COMPARE(servers.activeTextChannelId(), channels.at(0));
        // The unread count further down depends on a live message from the other member. It is
        // certain to arrive only once the hub is connected and has joined this server.
        QTRY_VERIFY_WITH_TIMEOUT(runtime.hubStatus()->status() == QLatin1String("connected") &&
                                     runtime.hub()->groups().joinedServerIds.contains(serverId),
                                 10000);

        const auto press = [&window](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(&window, key, modifiers);
        };
        // With four channels the index goes 0, 1, 0 and then round to 3. Plain compares suffice,
        // since the store has changed by the time the key press returns.
        press(Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(channels.indexOf(servers.activeTextChannelId()), 1);
        press(Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(channels.indexOf(servers.activeTextChannelId()), 0);
        press(Qt::Key_Up, Qt::AltModifier); // round from the first to the last
        QCOMPARE(channels.indexOf(servers.activeTextChannelId()), 3);

        // Another member writes in the third channel: the unread keys go there, round the end.
        QCOMPARE(httpJson("POST", m_service->api("/channels/" + channels.at(2) + "/messages"),
                          {{"content", "selam"}}, bearer(AuthResponse::fromJson(other.json())->accessToken))
                     .status,
                 200);
        // The active channel is the last one, index 3, so the message in channel 2 counts as
        // unread once the hub has delivered it.
        QTRY_COMPARE(runtime.readStates()->count(channels.at(2)), 1);
        // Going down from index 3 wraps to 0, passes 0 and 1 because they are read, and stops at
        // 2.
        press(Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(channels.indexOf(servers.activeTextChannelId()), 2);
        // Opening the channel clears its count at once. The next press relies on that, having no
        // unread channel left to find.
        QCOMPARE(runtime.readStates()->count(channels.at(2)), 0);
        // Read now, and no other channel is unread: the key has nowhere to go.
        press(Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(channels.indexOf(servers.activeTextChannelId()), 2);

        // Ctrl+L puts the focus in the composer, from wherever it was.
        QQuickItem* header = itemNamed(window, QStringLiteral("serverHeader"));
        QVERIFY(header);
        // Starts from a control outside the composer, so the focus found there afterwards must
        // come from the shortcut.
        header->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_L, Qt::ControlModifier);
        // The focus lands on an input somewhere within the composer, so being inside it is what is
        // asked, not being the composer itself.
        QTRY_VERIFY(inside(window.activeFocusItem(), itemNamed(window, QStringLiteral("composer"))));

        // The servers in rail order, round the end.
        const QList<ServerSummary> rail = servers.servers();
        QCOMPARE(rail.size(), 2);
        // With two servers one step either way leads to the other, so the checks hold whichever
        // comes first in the rail.
        const QString next = rail.at(0).id == serverId ? rail.at(1).id : rail.at(0).id;
        QCOMPARE(next, secondServer);
        press(Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(servers.activeServerId(), secondServer);
        press(Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(servers.activeServerId(), serverId);

        // Ctrl+/ and F1 show the list; Escape closes it and the focus comes back.
        QTRY_VERIFY(window.activeFocusItem());
        press(Qt::Key_Slash, Qt::ControlModifier);
        QTRY_VERIFY(dialogOpen(runtime, QStringLiteral("shortcutsDialog")));
        // The list takes the focus and the arrows read it a line at a time.
        QTRY_VERIFY(inside(window.activeFocusItem(), itemNamed(window, QStringLiteral("shortcutsList"))));
        // Taken with the dialog open, to compare after an arrow key that would change the channel
        // if it got through.
        const QString before = servers.activeTextChannelId();
        press(Qt::Key_Down, Qt::NoModifier);
        QQuickItem* list = itemNamed(window, QStringLiteral("shortcutsList"));
        // One press ends on row 2, so the list does not simply go from row 0 to row 1.
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        // Moving keys do nothing behind the dialog.
        press(Qt::Key_Down, Qt::AltModifier);
        // The same key moved to another channel earlier in this test, so an unchanged channel
        // shows that the open dialog holds it back.
        QCOMPARE(servers.activeTextChannelId(), before);
        press(Qt::Key_Escape, Qt::NoModifier);
        QTRY_VERIFY(dialogClosed(runtime, QStringLiteral("shortcutsDialog")));
        // Escape closes the popup itself, so the flag behind it has to follow. F1 toggles, and a
        // flag left true would be out of step with the closed dialog.
        QVERIFY(!runtime.shortcuts()->helpOpen());
        press(Qt::Key_F1, Qt::NoModifier);
        QTRY_VERIFY(dialogOpen(runtime, QStringLiteral("shortcutsDialog")));
        press(Qt::Key_F1, Qt::NoModifier);
        QTRY_VERIFY(dialogClosed(runtime, QStringLiteral("shortcutsDialog")));
    }

    // Each dialog of the signed-in window, walked with the tree and Tab.
    void dialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        // Empty except for the settings rows, where it names the tab to open.
        QTest::addColumn<QString>("tab");
        // Passed on to checkDialog: false leaves out the comparison of Tab order with the layout,
        // while all other checks still run.
        QTest::addColumn<bool>("oneColumn");
        QTest::newRow("quick switcher") << "quickSwitcher"
                                        << "" << true;
        QTest::newRow("shortcuts") << "shortcutsDialog"
                                   << "" << true;
        // The settings dialog gets a row for each tab, because each shows other controls to name
        // and to walk.
        for (const char* tab : {"profile", "server", "audio", "security", "app"})
            QTest::addRow("settings %s", tab) << "settingsDialog" << tab << false;
        QTest::newRow("create server") << "createServerDialog"
                                       << "" << true;
        QTest::newRow("channel settings") << "channelSettingsDialog"
                                          << "" << true;
        QTest::newRow("external link") << "externalLinkDialog"
                                       << "" << true;
        QTest::newRow("notification centre") << "notificationCenterDialog"
                                             << "" << true;
    }
    void dialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, tab);
        QFETCH(bool, oneColumn);
        // The same window serves all rows. It works because checkDialog ends by closing the
        // dialog, so a row that leaves one open would disturb the next.
        ClientSession& session = workspaceSession();
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        // Used only in the branches that call a QML function on the dialog; the others open it
        // through an object of the runtime.
        QObject* popup = dialogNamed(runtime, dialog);
        if (dialog == QLatin1String("quickSwitcher"))
            runtime.quickSwitcher()->toggle();
        else if (dialog == QLatin1String("shortcutsDialog"))
            runtime.shortcuts()->openHelp();
        else if (dialog == QLatin1String("externalLinkDialog"))
            runtime.externalLinks()->requestExternalLink(QStringLiteral("https://example.com/a"));
        else if (dialog == QLatin1String("notificationCenterDialog"))
            runtime.notificationCenter()->toggle();
        else if (dialog == QLatin1String("settingsDialog"))
            QVERIFY(QMetaObject::invokeMethod(popup, "openOn", Q_ARG(QVariant, tab)));
        else if (dialog == QLatin1String("channelSettingsDialog"))
            QVERIFY(QMetaObject::invokeMethod(popup, "openFor", Q_ARG(QVariant, QStringLiteral("text")),
                                              Q_ARG(QVariant, runtime.servers()->activeTextChannelId())));
        else
            QVERIFY(QMetaObject::invokeMethod(popup, "open"));

        if (dialog == QLatin1String("settingsDialog")) {
            // The tab list has the focus; the arrows move along it and show the tab they reach.
            QTRY_VERIFY(dialogOpen(runtime, dialog));
            QTRY_VERIFY(inside(window.activeFocusItem(), itemNamed(window, QStringLiteral("settingsNav"))));
            // Reads the tree afresh on each call, so it can be polled while the selection moves.
            // It returns the object name of the first shown and selected tab, or an empty string
            // if none is.
            const auto selectedTab = [&window] {
                for (const AccessibleNode& node : accessibleNodes(window)) {
                    if (node.role == QAccessible::PageTab && node.state.selected && !node.state.invisible)
                        return node.object->objectName();
                }
                return QString();
            };
            QCOMPARE(selectedTab(), QStringLiteral("settingsTab_") + tab);
            // One step away and one back. "app" is the last of the tabs in the table, so it goes
            // up first while the others go down first, and no row relies on what happens past the
            // end.
            QTest::keyClick(&window, tab == QLatin1String("app") ? Qt::Key_Up : Qt::Key_Down);
            QTRY_VERIFY(selectedTab() != QStringLiteral("settingsTab_") + tab);
            QTest::keyClick(&window, tab == QLatin1String("app") ? Qt::Key_Down : Qt::Key_Up);
            // Back on the tab the row names, so checkDialog examines that page and not its
            // neighbour.
            QTRY_COMPARE(selectedTab(), QStringLiteral("settingsTab_") + tab);
        }
        checkDialog(window, runtime, dialog, oneColumn);
    }

    // The social workspace: the inbox, the conversation with its composer, and the owner's
    // dialogs for a group.
    void socialWorkspace()
    {
        // The first account signs in and the other three are its contacts. Two of them join the
        // group, which leaves the fourth as a contact who is not a member. The vector is declared
        // before the session because the contacts callback refers to it, so it is destroyed after
        // the session.
        std::vector<AuthResponse> accounts;
        for (const char* prefix : {"s", "t", "u", "v"})
            accounts.push_back(
                *AuthResponse::fromJson(registerAccount(*m_service, uniqueName(prefix)).json()));
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        runtime.conversationCentre()->setContacts([&accounts] {
            QList<QJsonObject> contacts;
            // Starts at 1 to leave out the signed-in account itself.
            for (size_t i = 1; i < accounts.size(); ++i)
                contacts.append({{"userId", accounts[i].user.id},
                                 {"username", accounts[i].user.username},
                                 {"displayName", accounts[i].user.displayName}});
            return contacts;
        });
        session.signIn(accounts[0]);
        // The group is made only once the conversation list has loaded, so that the two cannot
        // cross.
        QTRY_VERIFY_WITH_TIMEOUT(runtime.conversationService()->listLoaded(), 10000);
        const auto group = await(runtime.conversationService()->createGroup(
            QStringList{accounts[1].user.id, accounts[2].user.id}, QStringLiteral("Kitap kulübü")));
        // Guards the uses of group->id that follow.
        QVERIFY(group);
        await(runtime.conversationService()->sendMessage(group->id, QStringLiteral("merhaba")));
        // Both settings are needed: the workspace brings up the social side, and the selection
        // decides which conversation it shows.
        runtime.workspace()->setActiveWorkspace(QStringLiteral("friends"));
        runtime.workspace()->setSelectedConversationId(group->id);
        QTRY_VERIFY(isShown(window, "conversationCentre"));
        QTRY_VERIFY(isShown(window, "renameGroupButton"));
        // The entry's name ends in the group's id, so this waits for this very group to be listed.
        QTRY_VERIFY(isShown(window, ("inboxEntry_" + group->id).toLatin1().constData()));
        QVERIFY(frameDrawn(window));
        const QStringList faults = treeFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Tab goes round the whole window: the rail, the inbox, the conversation and its composer.
        QQuickItem* search = itemNamed(window, QStringLiteral("inboxSearch"));
        QVERIFY(search);
        // A known starting point, so the walk does not depend on where the focus was left by
        // loading.
        search->forceActiveFocus(Qt::TabFocusReason);
        // The whole window has no scope to stay within, hence the null, and it may have more stops
        // than a dialog, so the limit is twice the default.
        const TabWalk walk = walkTab(window, nullptr, 120);
        QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(QLatin1Char('\n'))));
        QVERIFY2(walk.cameBack, qPrintable(walk.names().join(QLatin1Char(' '))));
        for (const char* place : {"homeButton", "inboxFilter_all", "inboxEntry_", "renameGroupButton",
                                  "conversationComposerInput"})
            QVERIFY2(walk.reaches(QLatin1String(place)),
                     qPrintable(QStringLiteral("Tab never reaches ") + QLatin1String(place) +
                                QStringLiteral(": ") + walk.names().join(QLatin1Char(' '))));

        // Ctrl+L reaches this composer too.
        search->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        // nameOf makes this hold even if the focus sits on an unnamed item inside the named input.
        QTRY_COMPARE(nameOf(window.activeFocusItem()), QStringLiteral("conversationComposerInput"));

        // checkDialog closes the picker with Escape before the rename dialog is opened, so the two
        // are never open together.
        runtime.memberPicker()->openForConversation();
        checkDialog(window, runtime, QStringLiteral("memberPickerDialog"), true);
        runtime.groupRename()->openForShown();
        checkDialog(window, runtime, QStringLiteral("renameGroupDialog"), true);
    }

    // The shortcuts list in both themes and languages, for looking at.
    void shortcutsDialogPictures_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("locale");
        // Two themes by two languages make four rows, named for instance "amber tr".
        for (const char* theme : {"amber", "gunisigi"}) {
            for (const char* locale : {"en", "tr"})
                QTest::addRow("%s %s", theme, locale) << theme << locale;
        }
    }
    void shortcutsDialogPictures()
    {
        QFETCH(QString, theme);
        QFETCH(QString, locale);
        // The window is the one the dialog rows use, created here if this test runs alone.
        ClientSession& session = workspaceSession();
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        // Theme and language change before the dialog opens, so both pictures show them from the
        // start.
        runtime.settings()->setTheme(theme);
        runtime.settings()->setLocalePreference(locale);
        runtime.shortcuts()->openHelp();
        QTRY_VERIFY(dialogOpen(runtime, QStringLiteral("shortcutsDialog")));
        // The theme and the locale are part of the file name, as in shortcuts-amber-en, so the
        // rows do not overwrite each other's pictures.
        saveShot(window, QStringLiteral("shortcuts-%1-%2").arg(theme, locale));
        // The last lines, scrolled to.
        QQuickItem* list = itemNamed(window, QStringLiteral("shortcutsList"));
        // The list is longer than its view, so a second picture is taken from its end; the call
        // returns false if the list has no such method.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
        saveShot(window, QStringLiteral("shortcuts-end-%1-%2").arg(theme, locale));
        runtime.shortcuts()->closeHelp();
        QTRY_VERIFY(dialogClosed(runtime, QStringLiteral("shortcutsDialog")));
        // Puts back the theme and language of the first row, since the window stays in use after
        // this test.
        runtime.settings()->setTheme(QStringLiteral("amber"));
        runtime.settings()->setLocalePreference(QStringLiteral("en"));
    }

    // Members are destroyed in reverse order of declaration, so the service would go before the
    // session that talks to it. Resetting the session here, after the last test, turns that round.
    void cleanupTestCase() { m_workspace.reset(); }

private:
    // One signed-in window with a server and a message, shared by the dialog rows.
    ClientSession& workspaceSession()
    {
        // Created on the first call and handed out again afterwards, which saves a sign-in per
        // row. Whatever a row changes in it is still there for the next one.
        if (m_workspace)
            return *m_workspace;
        const auto owner = registerAccount(*m_service, uniqueName("w"));
        const QJsonObject server =
            httpJson("POST", m_service->url("/__test/servers"), {{"ownerId", idOf(owner)}}).json();
        // Gives the channel one message, whose author label is what the wait below looks for.
        httpJson("POST", m_service->url("/__test/messages"),
                 {{"channelId", server.value("channelIds").toArray().first().toString()},
                  {"authorId", idOf(owner)},
                  {"count", 1},
                  {"text", "selam"}});
        m_workspace = std::make_unique<ClientSession>();
        m_workspace->create(*m_service, true);
        m_workspace->signIn(*AuthResponse::fromJson(owner.json()));
        // The QTRY macro contains a bare return, which does not compile in a function returning a
        // reference. The lambda returns nothing, so it can hold the macro; a timeout is recorded
        // as a failure and the session is returned all the same.
        [this] { QTRY_VERIFY_WITH_TIMEOUT(isShown(*m_workspace->window, "messageAuthor"), 10000); }();
        return *m_workspace;
    }

    // Empty until workspaceSession() is first called, and emptied again in cleanupTestCase while
    // the service still runs.
    std::unique_ptr<ClientSession> m_workspace;
    // Started in initTestCase and used by every session, so it has to outlive them all.
    std::unique_ptr<DevService> m_service;
};

// A GUI application is needed here, as the tests create windows and send them key events.
QTEST_MAIN(TestAccessibilityView)
#include "tst_accessibility_view.moc"
