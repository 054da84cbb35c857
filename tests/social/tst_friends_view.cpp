/*
 * Runs the friends panel in a real window against a local service started afresh for each data
 * row, one row per pairing of theme and language. A run signs in over HTTP, waits for the friends
 * overview to reach the store, then compares what the window shows with the store's contents and
 * the localizer's strings. The steps build on one another: the search needs the panel open, and
 * the keyboard walk starts from the search field's focus.
 */
#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/FriendsStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/shell/ClientRuntime.h"
#include "client/social/FriendsService.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QQuickWindow>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Pending events are delivered before the frame is drawn, so the image holds their effects. A
// failing QVERIFY returns from this helper only: the test is marked failed, but the caller runs
// on.
void screenshot(QQuickWindow& window, const QString& name)
{
    QVERIFY(postedEventsDelivered());
    QVERIFY(frameDrawn(window));
    QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
}

// A missing item reads as an empty string, so a comparison fails with a readable mismatch instead
// of dereferencing null.
QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

} // namespace

// The friends panel of the demo user: requests, friends and blocks as the overview holds them,
// with the counts in the language chosen, the search answering as typed, and the list walked
// with the keyboard; saved as screenshots in both themes and both languages.
class TestFriendsView : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with friendsPanel() by name; the column names and types must match its
    // QFETCH lines.
    void friendsPanel_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("amber en") << "amber"
                                  << "en";
        QTest::newRow("amber tr") << "amber"
                                  << "tr";
        QTest::newRow("gunisigi en") << "gunisigi"
                                     << "en";
        QTest::newRow("gunisigi tr") << "gunisigi"
                                     << "tr";
    }
    void friendsPanel()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        // Declared before the session and so destroyed after it: the client goes away while its
        // service still exists.
        DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        const auto login = httpJson("POST", service.api("/auth/login"),
                                    {{"identifier", "ayse"}, {"password", "nivola-demo"}});
        QCOMPARE(login.status, 200);
        ClientSession session;
        session.create(service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        runtime.settings()->setTheme(theme);
        runtime.settings()->setLocalePreference(language);
        session.signIn(*AuthResponse::fromJson(login.json()));
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        // The store's sizes below are compared without retrying, so the overview must be in first.
        QTRY_VERIFY(runtime.friends()->overviewLoaded());
        FriendsStore& friends = *runtime.friends();
        // The demo's circle: the other demo accounts and generated people, requests both ways, a block.
        QVERIFY(friends.friends().size() > 4);
        QCOMPARE(friends.incomingRequests().size(), 3);
        QCOMPARE(friends.outgoingRequests().size(), 2);
        QCOMPARE(friends.blockedUsers().size(), 1);

        click(window, item(window, "homeButton"));
        QTRY_VERIFY(shown(window, "friendsPanel"));
        const Localizer& l = *runtime.localizer();
        // The literals 3 and 2 repeat the store sizes checked above; a change in the demo data
        // touches both places.
        QTRY_COMPARE(text(findItem(item(window, "friendsRow_heading:incoming"), "friendsHeadingCount")),
                     l.translate("social.friends.incomingCount", {{"count", 3}}));
        QCOMPARE(text(findItem(item(window, "friendsRow_heading:outgoing"), "friendsHeadingCount")),
                 l.translate("social.friends.outgoingCount", {{"count", 2}}));
        QCOMPARE(text(item(window, "friendsPanelTitle")), l.translate("social.conversationPanel.title"));
        QCOMPARE(text(item(window, "friendsNote")), l.translate("social.friends.searchTooShort"));
        // Each incoming request offers its answers.
        const QString firstRequest = friends.incomingRequests().first()["friendshipId"].toString();
        QQuickItem* request = item(window, "friendsRow_incoming:" + firstRequest);
        QVERIFY(request);
        const QString suffix = theme + "-" + language;
        screenshot(window, "friends-panel-" + suffix);
        QVERIFY(findItem(request, "friendsAction_accept"));
        QVERIFY(findItem(request, "friendsAction_reject"));

        // The search answers as typed, from the service.
        QQuickItem* search = item(window, "friendsSearch");
        // Key clicks sent to the window go to the item with active focus, so the field must hold
        // it before typing.
        search->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_C, Qt::NoModifier);
        QTest::keyClick(&window, Qt::Key_A, Qt::NoModifier);
        QTRY_VERIFY(!friends.searchResults().isEmpty());
        const QString found = friends.searchResults().first()["userId"].toString();
        QTRY_VERIFY(shown(window, "friendsRow_result:" + found));
        screenshot(window, "friends-search-" + suffix);

        // Down from the search field walks the list; the end shows the friends and the block.
        QTest::keyClick(&window, Qt::Key_Down);
        auto* list = item(window, "friendsList");
        QTRY_VERIFY(list->hasActiveFocus());
        // Read only once the list has focus, as the first Down merely leaves the search field.
        // From index 0, the next Down must give 1.
        const int before = list->property("currentIndex").toInt();
        QTest::keyClick(&window, Qt::Key_Down);
        QTRY_COMPARE(list->property("currentIndex").toInt(), before + 1);
        const QString blocked = friends.blockedUsers().first()["userId"].toString();
        // Rows of differing heights: the end is known once the rows near it exist.
        const auto blockedRowInView = [&] {
            // Looked up on every call, since scrolling can create and drop rows.
            QQuickItem* row = item(window, "friendsRow_blocked:" + blocked);
            if (!row || !row->isVisible())
                return false;
            // The row's bottom edge in the list's coordinates, with one pixel of tolerance. In a
            // list 600 high, a 50 high row at y 550 ends at 600 and passes; at y 570 it ends at
            // 620 and is cut off.
            const qreal bottom = row->mapToItem(list, QPointF(0, row->height())).y();
            return bottom > 0 && bottom <= list->height() + 1;
        };
        const auto atEnd = [&] {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            return blockedRowInView();
        };
        // QTRY_VERIFY evaluates the call again on each try, so every try also scrolls again.
        QTRY_VERIFY(atEnd());
        QVERIFY(frameDrawn(window));
        // Drawing a frame can lay rows out anew, so the end is sought and checked once more before
        // the picture.
        QTRY_VERIFY(atEnd());
        screenshot(window, "friends-list-end-" + suffix);
    }
};

QTEST_MAIN(TestFriendsView)
#include "tst_friends_view.moc"
