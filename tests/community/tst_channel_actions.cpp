/*
 * Tests the sidebar's channel actions at three depths: rules on hand-made objects (drag gesture,
 * menu placement, drop slots, create form), a signed-in client working against a local service,
 * and a pass through the window with mouse and keys. The service tests get an account, a server
 * and a client from setUp, act, and then compare the client's store, the service's own layout or
 * its request counters with what is expected. One DevService serves the whole class, so a test
 * that counts requests has to reset the counters after its preparation and before the action. The
 * preference tests also share one client.
 */
#include "client/community/ChannelActions.h"
#include "client/community/ChannelCreateViewModel.h"
#include "client/community/ChannelDragController.h"
#include "client/community/ChannelLayout.h"
#include "client/community/ChannelTreeModel.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Counter keys are route templates, so "{serverId}" stays literal here. Requests for different
// servers land in the same count.
const QString kLayoutRoute = QStringLiteral("PUT /api/servers/{serverId}/channels/layout");
const QString kCreateChannelRoute = QStringLiteral("POST /api/servers/{serverId}/channels");

// addChannel and putLayout serialize their JSON themselves and pass it to http, so the body's type
// is stated here next to the token.
Headers bearerJson(const QString& token)
{
    Headers headers = bearer(token);
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return headers;
}

// The order a list shows, as "name" entries: the top level, categories followed by their
// channels in brackets.
QString describeOrder(const QList<CategoryInfo>& categories, const QList<ChannelInfo>& channels)
{
    // layoutOrder answers in ids, which differ from run to run; the names make the result
    // comparable with a fixed text such as "beta Metin Kanalları[genel] alpha".
    const LayoutOrder order = layoutOrder(categories, channels, QStringLiteral("en"));
    // Categories and channels share one map, which works as long as no id occurs in both lists.
    QHash<QString, QString> names;
    for (const CategoryInfo& category : categories)
        names.insert(category.id, category.name);
    for (const ChannelInfo& channel : channels)
        names.insert(channel.id, channel.name);
    QStringList parts;
    for (const LayoutItem& item : order.topLevel) {
        QString part = names.value(item.id);
        // Brackets are added for an empty category too, so it reads "Name[]" and cannot be
        // confused with a channel of the same name.
        if (item.kind == LayoutItemKind::Category) {
            QStringList inside;
            for (const QString& id : order.channelsByCategory.value(item.id))
                inside << names.value(id);
            part += QLatin1Char('[') + inside.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// The match is exact and respects case, which matters because the test server has both "genel" and
// "Genel". The first match wins, and no match gives an empty id.
QString idNamed(const QList<ChannelInfo>& channels, const QString& name)
{
    for (const ChannelInfo& channel : channels) {
        if (channel.name == name)
            return channel.id;
    }
    return {};
}

// The empty answer is used as a test as well: aMoveThatChangesNothingSendsNothing takes an item
// that is not found here for a channel.
QString idNamed(const QList<CategoryInfo>& categories, const QString& name)
{
    for (const CategoryInfo& category : categories) {
        if (category.name == name)
            return category.id;
    }
    return {};
}

} // namespace

// Channel and category actions of the sidebar: the drag gesture, the menus' placement, and
// moves and creations against the local service.
class TestChannelActions : public QObject
{
    Q_OBJECT
private slots:
    // When initTestCase fails, Qt Test runs none of the test functions, so a service that does not
    // start is reported once rather than by each test.
    void initTestCase() { QVERIFY(m_service.start()); }
    // The pointer is empty when no preference test ran, and reset then does nothing.
    void cleanupTestCase() { m_preferences.reset(); }

    void dragStartsAtSixPixels_data()
    {
        // The press point is (100, 50), and the threshold is the straight distance. The diagonals
        // pin that down: 4,4 is about 5.66 px and stays a click, although its sides add up to 8;
        // 5,5 is about 7.07 px and drags, although neither side reaches 6.
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("drags");
        QTest::newRow("5 px right") << QPointF(105, 50) << false;
        QTest::newRow("6 px right") << QPointF(106, 50) << true;
        QTest::newRow("5 px up") << QPointF(100, 45) << false;
        QTest::newRow("6 px up") << QPointF(100, 44) << true;
        QTest::newRow("diagonal 4,4") << QPointF(104, 54) << false;
        QTest::newRow("diagonal 5,5") << QPointF(95, 55) << true;
    }
    void dragStartsAtSixPixels()
    {
        QFETCH(QPointF, to);
        QFETCH(bool, drags);
        ChannelDragController drag;
        // The press position has to match the one the data rows were worked out from.
        drag.press(QStringLiteral("voice"), QStringLiteral("c1"), QStringLiteral("Lobi"), 100, 50);
        QVERIFY(drag.armed());
        QCOMPARE(drag.move(to.x(), to.y()), drags);
        QCOMPARE(drag.dragging(), drags);
        // The preview sits 8 px right of and below the pointer, and its position is updated even
        // while the threshold has not been reached.
        QCOMPARE(drag.previewPosition(), to + QPointF(8, 8));
        // Once started, coming back close to the press point keeps dragging.
        QCOMPARE(drag.move(100, 50), drags);
        // release tells whether a drag was ended, and disarms the controller in both cases.
        QCOMPARE(drag.release(), drags);
        QVERIFY(!drag.armed());
        QCOMPARE(drag.takeClick(), !drags); // the click that ends a drag does nothing
        // The suppression is used up by one call: after a drag the first takeClick answers false
        // and the next one true, so a later ordinary click works again.
        QVERIFY(drag.takeClick());
    }

    void dragEndsWithoutADrop()
    {
        ChannelDragController drag;
        drag.press(QStringLiteral("category"), QStringLiteral("k"), QStringLiteral("Genel"), 0, 0);
        // Ten pixels straight down are beyond the threshold, so there is a running drag for cancel
        // to end.
        QVERIFY(drag.move(0, 10));
        QCOMPARE(drag.symbol(), QStringLiteral("≡"));
        QCOMPARE(drag.previewKey(), QStringLiteral("channelSidebar.preview.moveCategory"));
        drag.cancel(); // pointer cancel, window blur, Escape
        QVERIFY(!drag.dragging());
        // A cancelled drag must not drop anything, yet the button may still be down. The click
        // that follows its release therefore has to be swallowed, as after a completed drag.
        QVERIFY(!drag.release());
        QVERIFY(!drag.takeClick());

        // The buttons were already up when the pointer moved: the release was missed.
        drag.press(QStringLiteral("text"), QStringLiteral("c"), QStringLiteral("genel"), 0, 0);
        QVERIFY(drag.move(20, 0));
        // The last argument says that no button is held. The controller gives up the drag instead
        // of following a pointer that nobody is dragging with.
        QVERIFY(!drag.move(30, 0, false));
        QVERIFY(!drag.armed());

        // Without the permission, or while a reorder runs, a press arms nothing.
        drag.press(QStringLiteral("text"), QStringLiteral("c"), QStringLiteral("genel"), 0, 0, false);
        QVERIFY(!drag.armed());
        QVERIFY(!drag.move(50, 50));
        QVERIFY(!drag.release());
        // A press that armed nothing leaves its click alone, whatever the gestures before it did.
        QVERIFY(drag.takeClick());
    }

    void menusStayInsideTheWindow_data()
    {
        // Margins are the room kept free to the right of and below the menu's corner. In the 1280
        // by 800 window the limits are 1280 - 196 = 1084 and 800 - 96 = 704, and for the insert
        // menu 1280 - 220 = 1060 and 800 - 72 = 728. The two axes are limited independently, so
        // the second and third rows change one coordinate and keep the other.
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("margins");
        QTest::addColumn<QPointF>("placed");
        QTest::newRow("room enough") << QPointF(100, 200) << QPointF(196, 96) << QPointF(100, 200);
        QTest::newRow("near the right") << QPointF(1200, 200) << QPointF(196, 96) << QPointF(1084, 200);
        QTest::newRow("near the bottom") << QPointF(100, 780) << QPointF(196, 96) << QPointF(100, 704);
        QTest::newRow("insert menu corner") << QPointF(1279, 799) << QPointF(220, 72) << QPointF(1060, 728);
    }
    void menusStayInsideTheWindow()
    {
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, margins);
        // QTEST compares the result with the "placed" column of the current row, which is why that
        // column is not fetched above.
        QTEST(ChannelActions::menuPosition(pointer, 1280, 800, margins.x(), margins.y()), "placed");
    }

    // The gaps drawn around rows name every drop slot once.
    void dropSlotsAroundRows()
    {
        ServerStore store;
        ServerSummary server;
        server.id = QStringLiteral("s");
        server.name = QStringLiteral("S");
        store.setServers({server});
        // Categories and loose channels share one numbering at the top level: A is 0, x is 1, B is
        // 2. Inside a category the channels count from 0 again.
        store.setCategories(server.id, {{QStringLiteral("A"), server.id, QStringLiteral("A"), 0},
                                        {QStringLiteral("B"), server.id, QStringLiteral("B"), 2}});
        // Using the id as the name keeps the row list below readable in both terms.
        const auto channel = [&](const char* id, std::optional<QString> category, qint64 position) {
            ChannelInfo info;
            info.id = QString::fromLatin1(id);
            info.serverId = server.id;
            info.categoryId = std::move(category);
            info.name = info.id;
            info.type = QStringLiteral("text");
            info.position = position;
            return info;
        };
        store.setChannels(server.id,
                          {channel("a1", QStringLiteral("A"), 0), channel("a2", QStringLiteral("A"), 1),
                           channel("x", std::nullopt, 1), channel("b1", QStringLiteral("B"), 0)});
        ChannelTreeModel model;
        model.setServerId(server.id);
        model.setServices(&store);
        // Rows: A, a1, a2, x, B, b1.
        QStringList gaps;
        for (int row = 0; row < model.count(); ++row) {
            QStringList around;
            // A null categoryId means the top level. A slot then reads as "top:1" or "A:2", the
            // container followed by the index at which the item would be inserted.
            const auto describe = [](const QVariant& slot) {
                const QVariantMap map = slot.toMap();
                const QVariant category = map.value("categoryId");
                return (category.isNull() ? QStringLiteral("top") : category.toString()) + QLatin1Char(':') +
                       map.value("index").toString();
            };
            // The gap above a row names one slot. Further slots come from slotsAfter where a
            // container ends below the row, because no following row could name them.
            around << describe(model.slotBefore(row));
            for (const QVariant& after : model.slotsAfter(row))
                around << describe(after);
            gaps << around.join(QLatin1Char(' '));
        }
        // Three top-level items give four slots, A with two channels gives three and B with one
        // gives two: nine in all, each listed once. Below a2 lies A:2, the end of its category,
        // while the slot before x belongs to the top level. Below b1 both the end of B and the end
        // of the whole list have to be offered, hence B:1 and top:3.
        QCOMPARE(gaps, QStringList({"top:0", "A:0", "A:1 A:2", "top:1", "top:2", "B:0 B:1 top:3"}));
    }

    void createFormRules()
    {
        ServerStore store;
        ChannelCreateViewModel form;
        // No actions object is passed, so this test can look at the form's rules but cannot
        // submit.
        form.setServices(nullptr, &store);
        form.prepare(QStringLiteral("category"));
        QCOMPARE(form.bodyKey(), QStringLiteral("channelSidebar.modal.createCategoryBody"));
        QCOMPARE(form.placeholderKey(), QStringLiteral("channelSidebar.modal.categoryNamePlaceholder"));
        form.setName(QStringLiteral("   "));
        QVERIFY(!form.canSubmit()); // a name is required after trimming
        form.setName(QStringLiteral(" Sohbet "));
        QVERIFY(form.canSubmit());

        // Preparing again has to discard the previous entry: the name " Sohbet " typed above must
        // be gone and the type back at its default.
        form.prepare(QStringLiteral("channel"));
        QCOMPARE(form.name(), QString());
        QCOMPARE(form.channelType(), QStringLiteral("text"));
        QCOMPARE(form.bodyKey(), QStringLiteral("channelSidebar.modal.createChannelBody"));
        form.setTopic(QStringLiteral("  kurallar  "));
        // The counter shows the trimmed length: the text has 12 characters with its blanks, and
        // "kurallar" has 8.
        QCOMPARE(form.topicCounter(), QStringLiteral("8/120"));
        // The setter itself cuts the text, so 130 characters leave 120 stored and not merely
        // displayed.
        form.setTopic(QString(130, QLatin1Char('x')));
        QCOMPARE(form.topic().size(), 120);
        QCOMPARE(form.topicCounter(), QStringLiteral("120/120"));
    }

    // One move: the store changes at once and exactly one layout request carries every item.
    void aMoveSendsTheWholeLayoutOnce()
    {
        auto fixture = setUp();
        QVERIFY(fixture);
        Fixture& f = *fixture;
        // Sparse positions, so an item left out of the request would keep its old number.
        putLayout(f, {{f.textCategory, 10}, {f.voiceCategory, 20}},
                  {{f.channel("genel"), f.textCategory, 5},
                   {f.channel("Genel"), f.voiceCategory, 5},
                   {f.channel("alpha"), {}, 30},
                   {f.channel("beta"), {}, 40}});
        // putLayout went to the service directly, past the client. Without this reload the store
        // would still hold the old positions.
        QVERIFY(await(f.runtime->serverService()->loadServerSnapshot(f.serverId)));
        // putLayout uses the very route counted below, so the reset has to come after it;
        // otherwise the count would be 2.
        resetCounters();

        const LayoutItem beta{LayoutItemKind::Channel, f.channel("beta")};
        // No category and index 0 mean the first place of the top level. The order before is the
        // two categories, alpha, beta, so beta passes three items.
        const auto moved = await(f.actions().moveItem(f.serverId, beta, LayoutTarget{std::nullopt, 0}));
        QCOMPARE(moved, ChannelActions::MoveResult::Saved);
        QCOMPARE(counter(kLayoutRoute), 1);
        QVERIFY(!f.actions().reorderRunning());
        const QString expected = QStringLiteral("beta Metin Kanalları[genel] Ses Kanalları[Genel] alpha");
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), expected);

        // The service renumbered everything from 0: every item was in the request.
        const auto [categories, channels] = serviceLayout(f);
        QCOMPARE(describeOrder(categories, channels), expected);
        // Names work as keys because they differ at least in case: "genel" and "Genel" are two
        // entries.
        QHash<QString, qint64> positions;
        for (const CategoryInfo& category : categories)
            positions.insert(category.name, category.position);
        for (const ChannelInfo& channel : channels)
            positions.insert(channel.name, channel.position);
        // The top level runs from 0 to 3 across channels and categories together, while "genel"
        // and "Genel" each start at 0 inside their own category. A leftover 5, 10 or 30 would give
        // away an item that the request did not carry.
        QCOMPARE(positions, (QHash<QString, qint64>{{"beta", 0},
                                                    {"Metin Kanalları", 1},
                                                    {"Ses Kanalları", 2},
                                                    {"alpha", 3},
                                                    {"genel", 0},
                                                    {"Genel", 0}}));
    }

    // Moves that change nothing the user sees send nothing.
    void aMoveThatChangesNothingSendsNothing_data()
    {
        // The top level starts as Metin Kanalları, Ses Kanalları, alpha, beta, so alpha has index
        // 2. Indexes name gaps in the order before the move: gap 2 lies before alpha and gap 3
        // after it, and both leave it where it is. 99 lies far beyond the end and counts as the
        // end, where "genel" already is as the sole channel of its category.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("category"); // empty: the top level
        QTest::addColumn<int>("index");
        QTest::newRow("onto itself") << "alpha"
                                     << "" << 2;
        QTest::newRow("the slot after itself") << "alpha"
                                               << "" << 3;
        QTest::newRow("a category into a category") << "Ses Kanalları"
                                                    << "Metin Kanalları" << 0;
        QTest::newRow("last in its category, to the end") << "genel"
                                                          << "Metin Kanalları" << 99;
    }
    void aMoveThatChangesNothingSendsNothing()
    {
        QFETCH(QString, item);
        QFETCH(QString, category);
        QFETCH(int, index);
        auto fixture = setUp();
        QVERIFY(fixture);
        Fixture& f = *fixture;
        // The data row gives a name without saying what it is. An empty id means that no category
        // has the name, so it is looked up as a channel.
        const QString categoryId = idNamed(f.store().categories(f.serverId), item);
        const LayoutItem moved = categoryId.isEmpty() ? LayoutItem{LayoutItemKind::Channel, f.channel(item)}
                                                      : LayoutItem{LayoutItemKind::Category, categoryId};
        // An empty category column leaves categoryId unset, which addresses the top level.
        LayoutTarget target{std::nullopt, index};
        if (!category.isEmpty())
            target.categoryId = idNamed(f.store().categories(f.serverId), category);
        const QString before =
            describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId));
        resetCounters();
        QCOMPARE(await(f.actions().moveItem(f.serverId, moved, target)),
                 ChannelActions::MoveResult::Unchanged);
        // The zero separates a move that was recognized as pointless from one that was sent and
        // stored the same order again.
        QCOMPARE(counter(kLayoutRoute), 0);
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), before);
    }

    // A layout the service refuses: a toast, and the service's order back in the store.
    void aRefusedLayoutRestoresTheServicesOrder()
    {
        auto fixture = setUp();
        QVERIFY(fixture);
        Fixture& f = *fixture;
        const QString before =
            describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId));
        // Makes the service answer this server's layout request with status 500. The path holds
        // the server's id, so layouts of other tests' servers are not affected.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "PUT"},
                  {"path", "/api/servers/" + f.serverId + "/channels/layout"},
                  {"status", 500},
                  {"body", QJsonObject{}}});
        resetCounters();
        // The spy has to exist before moveItem is called, or it could miss the change to running.
        QSignalSpy running(&f.actions(), &ChannelActions::reorderRunningChanged);
        // alpha goes from index 2 to 0, a move that does change the order. Otherwise nothing would
        // be sent and the fault would never be met.
        const LayoutItem alpha{LayoutItemKind::Channel, f.channel("alpha")};
        const auto moved = await(f.actions().moveItem(f.serverId, alpha, LayoutTarget{std::nullopt, 0}));
        QCOMPARE(moved, ChannelActions::MoveResult::Refused);
        QCOMPARE(counter(kLayoutRoute), 1);
        QCOMPARE(running.size(), 2); // marked while the request ran, cleared after
        QVERIFY(!f.actions().reorderRunning());
        const auto [categories, channels] = serviceLayout(f);
        // Two separate claims: the service kept its order, and below, the store has gone back to
        // it after showing the move in advance.
        QCOMPARE(describeOrder(categories, channels), before);
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), before);
        const QList<Toast>& toasts = f.runtime->toasts()->toasts();
        QVERIFY(!toasts.isEmpty());
        // The client under test speaks English, although the server's own names are Turkish.
        QCOMPARE(toasts.last().message, QStringLiteral("The channel order could not be saved."));
        QCOMPARE(toasts.last().type, QStringLiteral("error"));
    }

    // A reload that was already on its way when the user moved something must not put the
    // older order back while the move is being stored.
    void aSnapshotOnItsWayKeepsTheLocalOrder()
    {
        auto fixture = setUp();
        QVERIFY(fixture);
        Fixture& f = *fixture;
        // Started but not awaited, so the reload is still pending when the move below begins.
        auto reload = f.runtime->serverService()->loadServerSnapshot(f.serverId);
        const LayoutItem beta{LayoutItemKind::Channel, f.channel("beta")};
        auto move = f.actions().moveItem(f.serverId, beta, LayoutTarget{std::nullopt, 0});
        const QString moved = QStringLiteral("beta Metin Kanalları[genel] Ses Kanalları[Genel] alpha");
        // Nothing has been awaited since moveItem was called, so the store has to change within
        // the call itself.
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), moved);
        // The reload finishes here. Its data may still describe the order before the move, and the
        // next comparison shows that the store did not take that order over.
        QVERIFY(await(std::move(reload)));
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), moved);
        QCOMPARE(await(std::move(move)), ChannelActions::MoveResult::Saved);
        // Checked a third time, since the end of the move is another point at which the store
        // could be overwritten.
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), moved);
    }

    // "Create channel" from a category's menu: the new voice channel ends up last in that
    // category, with one layout request after the creation.
    void aChannelCreatedInACategoryGoesLast()
    {
        auto fixture = setUp();
        QVERIFY(fixture);
        Fixture& f = *fixture;
        // A second channel in the category, so "last" is a real place.
        addChannel(f, "sahne", "voice", f.voiceCategory);
        // addChannel writes to the service directly, so the client learns of "sahne" through this
        // reload.
        QVERIFY(await(f.runtime->serverService()->loadServerSnapshot(f.serverId)));

        ChannelCreateViewModel form;
        form.setServices(&f.actions(), &f.store());
        // The largest int serves as an index past any end. The channel must then land after both
        // "Genel" and "sahne".
        form.prepare(QStringLiteral("channel"),
                     {{"categoryId", f.voiceCategory}, {"index", std::numeric_limits<int>::max()}});
        QCOMPARE(form.bodyKey(), QStringLiteral("channelSidebar.modal.createChannelInCategoryBody"));
        // U+2068 and U+2069 are invisible marks that isolate the direction of the inserted name
        // from the sentence around it. They are part of the translated text, so a comparison
        // without them would fail.
        QCOMPARE(f.runtime->localizer()->translate(form.bodyKey(), form.bodyParameters()),
                 QStringLiteral("Add a new channel inside \"\u2068Ses Kanalları\u2069\"."));
        // The blanks around the name must not reach the service: the order and the lookup below
        // expect plain "Lobi".
        form.setName(QStringLiteral("  Lobi  "));
        form.setChannelType(QStringLiteral("voice"));
        // addChannel used the same creation route, so the counters are reset after it and right
        // before the submission.
        resetCounters();
        QSignalSpy done(&form, &ChannelCreateViewModel::done);
        // submit returns before the work is done: busy is set by the time it returns, and the done
        // signal arrives later while QTRY_COMPARE runs the event loop.
        form.submit();
        QVERIFY(form.busy());
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(!form.busy());
        QCOMPARE(counter(QStringLiteral("POST /api/servers/{serverId}/channels")), 1);
        // Creating and placing are two requests: one makes the channel, the other stores the
        // layout with the channel in its place.
        QCOMPARE(counter(kLayoutRoute), 1);

        const QString expected =
            QStringLiteral("Metin Kanalları[genel] Ses Kanalları[Genel,sahne,Lobi] alpha beta");
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)), expected);
        const auto [categories, channels] = serviceLayout(f);
        QCOMPARE(describeOrder(categories, channels), expected);
        // The result can be dereferenced without a check because the comparison above has already
        // found "Lobi" in this list, and a failed QCOMPARE leaves the test.
        const ChannelInfo lobby =
            *std::find_if(channels.cbegin(), channels.cend(),
                          [](const ChannelInfo& channel) { return channel.name == "Lobi"; });
        QCOMPARE(lobby.type, QStringLiteral("voice"));
        // categoryId is an optional, so the expected id is wrapped to compare like with like; an
        // unset value would mean the top level.
        QCOMPARE(lobby.categoryId, std::optional<QString>(f.voiceCategory));
    }

    // What the menus and drags may offer follows the permissions the service computed: the
    // server's for creating, editing, deleting and ordering, a channel's own for its menu.
    void permissionsFollowTheService()
    {
        auto fixture = setUp();
        QVERIFY(fixture);
        Fixture& owner = *fixture;
        const QVariantMap everything{
            {"canCreate", true}, {"canEdit", true}, {"canDelete", true}, {"canManageOrder", true}};
        QCOMPARE(owner.actions().permissions(), everything); // the owner passes every check

        // A second account joins through an invitation and starts with no role of its own, which
        // gives the opposite end of the owner's permissions.
        const auto registered = registerAccount(m_service, uniqueName("m"));
        const AuthResponse memberAuth = *AuthResponse::fromJson(registered.json());
        const QString code =
            httpJson("POST", m_service.url("/__test/invites"), {{"serverId", owner.serverId}})
                .json()
                .value("code")
                .toString();
        QCOMPARE(http("POST", m_service.api("/invites/" + code + "/join"), {}, bearer(memberAuth.accessToken))
                     .status,
                 200);
        // The member gets a client of its own on the same server. The owner's fixture is still
        // used below for ids, which are the same for both.
        auto memberFixture = signIn(memberAuth, owner.serverId);
        QVERIFY(memberFixture);
        Fixture& member = *memberFixture;
        const QVariantMap nothing{
            {"canCreate", false}, {"canEdit", false}, {"canDelete", false}, {"canManageOrder", false}};
        QCOMPARE(member.actions().permissions(), nothing);
        QVERIFY(!member.actions().canDrag());
        QCOMPARE(member.actions().channelMenu(owner.channel("alpha")).value("opens"), QVariant(false));
        QCOMPARE(member.actions().categoryMenu(owner.textCategory).value("opens"), QVariant(false));
        resetCounters();
        const LayoutItem alpha{LayoutItemKind::Channel, owner.channel("alpha")};
        // moveItem is called directly, past the sidebar that would not start a drag. The answer
        // and the zero count show that the permission is checked in the action itself, before
        // anything is sent.
        QCOMPARE(await(member.actions().moveItem(owner.serverId, alpha, LayoutTarget{std::nullopt, 0})),
                 ChannelActions::MoveResult::Unchanged);
        QCOMPARE(counter(kLayoutRoute), 0);

        // A role that edits and orders channels, denied editing in "alpha" only.
        const QString roleId = httpJson("POST", m_service.url("/__test/roles"),
                                        {{"serverId", owner.serverId},
                                         {"name", "Düzenleyici"},
                                         {"permissions", QJsonArray{"EditChannels", "ManageChannelOrder"}}})
                                   .json()
                                   .value("roleId")
                                   .toString();
        http("PUT", m_service.url("/__test/member-roles"),
             QJsonDocument(QJsonObject{{"serverId", owner.serverId},
                                       {"userId", memberAuth.user.id},
                                       {"roleIds", QJsonArray{roleId}}})
                 .toJson(),
             {{"Content-Type", "application/json"}});
        // The override is tied to the role and to one channel. It takes editing away in "alpha"
        // and leaves the role's rights on the rest of the server as they are.
        httpJson("POST", m_service.url("/__test/overrides"),
                 {{"serverId", owner.serverId},
                  {"channelId", owner.channel("alpha")},
                  {"targetType", "Role"},
                  {"targetRoleId", roleId},
                  {"allow", QJsonArray{}},
                  {"deny", QJsonArray{"EditChannels"}}});
        // Role and override were set through test routes, so the client loads the snapshot again
        // to get the newly computed permissions before they are checked.
        QVERIFY(await(member.runtime->serverService()->loadServerSnapshot(owner.serverId)));
        // canEdit is true here in spite of the override, because these are the permissions for the
        // server as a whole.
        QCOMPARE(
            member.actions().permissions(),
            (QVariantMap{
                {"canCreate", false}, {"canEdit", true}, {"canDelete", false}, {"canManageOrder", true}}));
        QVERIFY(member.actions().canDrag());
        // Editing is denied in "alpha" and the role never granted deletion, so no entry is left
        // and the menu does not open. "beta" has no override and opens with editing alone.
        QCOMPARE(member.actions().channelMenu(owner.channel("alpha")).value("opens"), QVariant(false));
        const QVariantMap betaMenu = member.actions().channelMenu(owner.channel("beta"));
        QCOMPARE(betaMenu.value("opens"), QVariant(true));
        QCOMPARE(betaMenu.value("canEdit"), QVariant(true));
        QCOMPARE(betaMenu.value("canDelete"), QVariant(false));
        const QVariantMap categoryMenu = member.actions().categoryMenu(owner.textCategory);
        QCOMPARE(categoryMenu.value("opens"), QVariant(true));
        QCOMPARE(categoryMenu.value("canCreate"), QVariant(false));
        // Ordering is judged by the server's permission, so "alpha" may be moved even though
        // editing it is denied.
        QCOMPARE(await(member.actions().moveItem(owner.serverId, alpha, LayoutTarget{std::nullopt, 0})),
                 ChannelActions::MoveResult::Saved);
        // The counters were last reset before the refused move above, so the 1 also confirms that
        // the refused move added nothing.
        QCOMPARE(counter(kLayoutRoute), 1);
    }

    // Notification levels and mutes: the request, then the toast naming the choice.
    void channelPreferencesSayWhatChanged_data()
    {
        // "kind" selects the call, "choice" is the value handed to it, and "toast" is the English
        // text expected afterwards. The texts differ from row to row, so a toast left over from an
        // earlier row cannot pass for the new one.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("toast");
        QTest::newRow("mentions only") << "level"
                                       << "MentionsOnly"
                                       << "You will only be notified for mentions.";
        QTest::newRow("nothing") << "level"
                                 << "Nothing"
                                 << "Channel muted.";
        QTest::newRow("mute 8 hours") << "mute"
                                      << "h8"
                                      << "Muted for 8 hours.";
        QTest::newRow("mute forever") << "mute"
                                      << "forever"
                                      << "Muted until you turn it on.";
        QTest::newRow("unmute") << "mute"
                                << "clear"
                                << "Channel unmuted.";
    }
    void channelPreferencesSayWhatChanged()
    {
        QFETCH(QString, kind);
        QFETCH(QString, choice);
        QFETCH(QString, toast);
        // Whichever preference test or data row runs first creates the client, and the others
        // reuse it. This saves an account and a server per row and still lets one row run alone.
        if (!m_preferences)
            m_preferences = setUp();
        QVERIFY(m_preferences);
        Fixture& f = *m_preferences;
        resetCounters();
        const QString channelId = f.channel("alpha");
        const bool saved = kind == "level" ? await(f.actions().setNotificationLevel(channelId, choice))
                                           : await(f.actions().setMute(channelId, choice));
        QVERIFY(saved);
        // Levels and mutes have routes of their own, so the count also shows that the right one of
        // the two was called.
        QCOMPARE(counter(kind == "level" ? "PUT /api/channels/{channelId}/notification-preference"
                                         : "PUT /api/channels/{channelId}/mute"),
                 1);
        // The shared client may still hold toasts of earlier rows, so the last one is examined and
        // not the number of them.
        QCOMPARE(f.runtime->toasts()->toasts().last().message, toast);
        QCOMPARE(f.runtime->toasts()->toasts().last().type, QStringLiteral("success"));
    }

    void aRefusedPreferenceSaysSo()
    {
        if (!m_preferences)
            m_preferences = setUp();
        QVERIFY(m_preferences);
        Fixture& f = *m_preferences;
        const QString channelId = f.channel("alpha");
        // The fault is limited to the mute route of this one channel, which belongs to the shared
        // client's server.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "PUT"},
                  {"path", "/api/channels/" + channelId + "/mute"},
                  {"status", 500},
                  {"body", QJsonObject{}}});
        QVERIFY(!await(f.actions().setMute(channelId, QStringLiteral("m15"))));
        QCOMPARE(f.runtime->toasts()->toasts().last().type, QStringLiteral("error"));
        QVERIFY(
            !await(f.actions().setMute(channelId, QStringLiteral("someday")))); // not a choice: nothing sent
    }

    // The sidebar: the create dialog from the toolbar, then a channel's context menu.
    void sidebarCreatesAndOffersMenus()
    {
        auto fixture = setUp(true);
        QVERIFY(fixture);
        Fixture& f = *fixture;
        QQuickWindow& window = *f.window;
        // The rows appear once the view has taken over the loaded data, so the test waits instead
        // of checking once.
        QTRY_VERIFY(isShown(window, "channelRow_alpha"));
        QQuickItem* add = findItem(window.contentItem(), "addChannelButton");
        QVERIFY(add && add->isVisible());
        // The point is given inside the button and mapped to the scene, since mouse events are
        // delivered in window coordinates.
        QTest::mouseClick(&window, Qt::LeftButton, {}, add->mapToScene(QPointF(13, 13)).toPoint());
        QTRY_VERIFY(isShown(window, "channelCreateSubmit"));
        QQuickItem* submit = findItem(window.contentItem(), "channelCreateSubmit");
        QVERIFY(!submit->isEnabled()); // no name yet
        QQuickItem* name = findItem(window.contentItem(), "channelCreateNameInput");
        // Key events go to whatever item has the focus. Typing before the field has it would lose
        // the first letters.
        QTRY_VERIFY(name->hasActiveFocus());
        for (const char key : QByteArrayLiteral("duyurular"))
            QTest::keyClick(&window, key);
        QTRY_VERIFY(submit->isEnabled());
        QCOMPARE(findItem(window.contentItem(), "channelCreateTopicCounter")->property("text").toString(),
                 QStringLiteral("0/120"));
        screenshot(window, QStringLiteral("channel-create-dialog"));
        // Return in the name field submits, so the dialog is used here without clicking its
        // button.
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_VERIFY(!isShown(window, "channelCreateSubmit"));
        QTRY_VERIFY(isShown(window, "channelRow_duyurular"));
        // The toolbar button names no category, so the new channel goes to the end of the top
        // level.
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)),
                 QStringLiteral("Metin Kanalları[genel] Ses Kanalları[Genel] alpha beta duyurular"));

        // A secondary press on a channel row opens its menu at the pointer.
        QQuickItem* row = findItem(window.contentItem(), "channelRow_alpha");
        const QPoint at = row->mapToScene(QPointF(60, 12)).toPoint();
        QTest::mousePress(&window, Qt::RightButton, {}, at);
        QTest::mouseRelease(&window, Qt::RightButton, {}, at);
        QTRY_VERIFY(isShown(window, "channelMenuDelete"));
        QVERIFY(isShown(window, "channelMenuSettings"));
        QVERIFY(findItem(window.contentItem(), "channelMenuSettings")->isEnabled());
        screenshot(window, QStringLiteral("channel-sidebar-menu"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!isShown(window, "channelMenuDelete"));

        // Dragging "beta" onto the gap above the first category moves it to the top.
        const QString selected = f.store().activeChannelId();
        resetCounters();
        const QPoint from =
            findItem(window.contentItem(), "channelRow_beta")->mapToScene(QPointF(40, 16)).toPoint();
        // Three pixels above the first category's row lies the gap that stands for index 0 of the
        // top level.
        const QPoint gap = findItem(window.contentItem(), "channelRow_Metin Kanalları")
                               ->mapToScene(QPointF(40, -3))
                               .toPoint();
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        // Five pixels and then six approach the threshold from both sides, this time through the
        // window's own event handling.
        QTest::mouseMove(&window, from + QPoint(0, -5));
        QVERIFY(!isShown(window, "channelDragPreview")); // not yet 6 px
        QTest::mouseMove(&window, from + QPoint(0, -6));
        QTRY_VERIFY(isShown(window, "channelDragPreview"));
        // Walks upwards in steps of 20 px so that the pointer passes over the rows in between as a
        // hand would move it. The loop stops short of the gap, and the move after it lands exactly
        // there.
        for (int y = from.y() - 20; y > gap.y(); y -= 20)
            QTest::mouseMove(&window, QPoint(gap.x(), y));
        QTest::mouseMove(&window, gap);
        screenshot(window, QStringLiteral("channel-sidebar-drag"));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, gap);
        QTRY_VERIFY(!isShown(window, "channelDragPreview"));
        QTRY_COMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)),
                     QStringLiteral("beta Metin Kanalları[genel] Ses Kanalları[Genel] alpha duyurular"));
        // The store shows the new order before the request is finished. Waiting for the reorder to
        // end makes the count below final.
        QTRY_VERIFY(!f.actions().reorderRunning());
        QCOMPARE(counter(kLayoutRoute), 1);
        // The same order as before the wait, now compared after the service has answered: the
        // answer must not have put anything back.
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)),
                 QStringLiteral("beta Metin Kanalları[genel] Ses Kanalları[Genel] alpha duyurular"));

        // A drag that ends where it began moves nothing, and its click selects nothing.
        const QPoint start =
            findItem(window.contentItem(), "channelRow_alpha")->mapToScene(QPointF(40, 16)).toPoint();
        QTest::mousePress(&window, Qt::LeftButton, {}, start);
        // Ten pixels to the right start a drag but stay on alpha's own row, so the drop changes
        // nothing.
        QTest::mouseMove(&window, start + QPoint(10, 0));
        QTRY_VERIFY(isShown(window, "channelDragPreview"));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(10, 0));
        QTRY_VERIFY(!isShown(window, "channelDragPreview"));
        // An absence is tested next, so waiting for a condition is no help. Events still queued
        // are delivered first, and an unwanted selection would show by then.
        QVERIFY(postedEventsDelivered());
        QCOMPARE(f.store().activeChannelId(), selected);
        // Still the one request of the first drag, since the counters have not been reset in
        // between.
        QCOMPARE(counter(kLayoutRoute), 1);
        // A plain click still selects.
        QTest::mouseClick(&window, Qt::LeftButton, {}, start);
        QTRY_COMPARE(f.store().activeChannelId(), f.channel("alpha"));

        // A category's menu creates inside it; Escape leaves the dialog.
        const auto clickItem = [&window, &f](const char* name) {
            QQuickItem* item = findItem(window.contentItem(), QString::fromLatin1(name));
            // A failing check inside this lambda leaves the lambda and not the test. The failure
            // is recorded all the same, and the steps after the call still run.
            QVERIFY(item && item->isVisible());
            // Menus and dialogs take clicks once they have opened.
            for (const char* popupName : {"categoryMenu", "channelMenu", "channelDeleteDialog"}) {
                // Popups that do not exist or are not visible are skipped. A visible one has to
                // report "opened" before the click is sent.
                if (QObject* popup =
                        f.runtime->rootItem()->findChild<QObject*>(QString::fromLatin1(popupName));
                    popup && popup->property("visible").toBool())
                    QTRY_VERIFY(popup->property("opened").toBool());
            }
            // A menu lays its entries out after it opens: click where the entry has settled.
            QPointF center(-1, -1);
            // True when two readings in a row give the same centre. The start value of (-1, -1)
            // makes the first reading count as moved, so at least one more is needed.
            const auto settled = [&] {
                const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                const bool same = now == center;
                center = now;
                return same;
            };
            QTRY_VERIFY(settled());
            QTest::mouseClick(&window, Qt::LeftButton, {}, center.toPoint());
        };
        // Press and release are sent one after the other at the same point, 50 px into the row and
        // at half its height.
        const auto rightClick = [&window](const QString& name) {
            QQuickItem* item = findItem(window.contentItem(), name);
            QVERIFY(item);
            const QPoint point = item->mapToScene(QPointF(50, item->height() / 2)).toPoint();
            QTest::mousePress(&window, Qt::RightButton, {}, point);
            QTest::mouseRelease(&window, Qt::RightButton, {}, point);
        };
        // Rows of categories carry the same "channelRow_" prefix as those of channels.
        rightClick(QStringLiteral("channelRow_Ses Kanalları"));
        QTRY_VERIFY(isShown(window, "categoryMenuCreateChannel"));
        clickItem("categoryMenuCreateChannel");
        QTRY_VERIFY(isShown(window, "channelCreateSubmit"));
        QCOMPARE(findItem(window.contentItem(), "channelCreateBody")->property("text").toString(),
                 QStringLiteral("Add a new channel inside \"\u2068Ses Kanalları\u2069\"."));
        // Opened again, the dialog still starts in its name field.
        QTRY_VERIFY(findItem(window.contentItem(), "channelCreateNameInput")->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!isShown(window, "channelCreateSubmit"));

        // Settings of a category: Enter in the name field saves.
        rightClick(QStringLiteral("channelRow_Ses Kanalları"));
        QTRY_VERIFY(isShown(window, "categoryMenuSettings"));
        clickItem("categoryMenuSettings");
        QTRY_VERIFY(isShown(window, "channelSettingsSave"));
        // The settings dialog serves categories and channels alike; slowmode must be absent for a
        // category.
        QVERIFY(!isShown(window, "channelSettingsSlowmode"));
        QQuickItem* nameInput = findItem(window.contentItem(), "channelSettingsNameInput");
        QTRY_VERIFY(nameInput->hasActiveFocus());
        // End puts the cursor behind the existing name and drops a selection, so the typed " 2" is
        // appended and does not replace the name.
        QTest::keyClick(&window, Qt::Key_End);
        for (const char key : QByteArrayLiteral(" 2"))
            QTest::keyClick(&window, key);
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_VERIFY(!isShown(window, "channelSettingsSave"));
        // The item's name contains the category's name, so finding it under the new one proves
        // that the row was renamed.
        QTRY_VERIFY(findItem(window.contentItem(), QStringLiteral("channelRow_Ses Kanalları 2")));

        // A text channel's settings offer slowmode.
        rightClick(QStringLiteral("channelRow_duyurular"));
        QTRY_VERIFY(isShown(window, "channelMenuSettings"));
        clickItem("channelMenuSettings");
        QTRY_VERIFY(isShown(window, "channelSettingsSlowmode"));
        // Escape leaves the settings without saving, so the channel keeps its name for the
        // deletion below.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!isShown(window, "channelSettingsSave"));

        // Deleting a channel from its menu.
        rightClick(QStringLiteral("channelRow_duyurular"));
        QTRY_VERIFY(isShown(window, "channelMenuDelete"));
        clickItem("channelMenuDelete");
        QTRY_VERIFY(isShown(window, "channelDeleteConfirm"));
        // The question names the channel about to be deleted, which guards against a dialog that
        // still shows an earlier one.
        QCOMPARE(findItem(window.contentItem(), "channelDeleteName")->property("text").toString(),
                 QStringLiteral("duyurular"));
        clickItem("channelDeleteConfirm");
        QTRY_VERIFY(!isShown(window, "channelDeleteConfirm"));
        // Tests that the row no longer exists, not just that it is hidden.
        QTRY_VERIFY(!findItem(window.contentItem(), "channelRow_duyurular"));
        // The end state gathers the whole test: beta moved to the top, the second category renamed
        // and the created channel gone.
        QCOMPARE(describeOrder(f.store().categories(f.serverId), f.store().channels(f.serverId)),
                 QStringLiteral("beta Metin Kanalları[genel] Ses Kanalları 2[Genel] alpha"));
        await(f.runtime->session()->logout());
    }

private:
    // A client session plus the ids that tests need for one server. The accessors go through
    // runtime, so they are usable after create, as in signIn, and not on the bare fixture that
    // setUp starts with.
    struct Fixture : ClientSession
    {
        QString serverId;
        QString textCategory;
        QString voiceCategory;

        [[nodiscard]] ChannelActions& actions() const { return *runtime->channelActions(); }
        [[nodiscard]] ServerStore& store() const { return *runtime->servers(); }
        // Looks in this client's store, so a channel added at the service gives an empty id until
        // the client has loaded it.
        [[nodiscard]] QString channel(const QString& name) const
        {
            return idNamed(store().channels(serverId), name);
        }
    };

    // Where putLayout is to put one channel. An empty categoryId stands for the top level and is
    // sent as null.
    struct Placement
    {
        QString id;
        QString categoryId;
        qint64 position = 0;
    };

    // An owner with a new server (its two categories with "genel" and "Genel") and the
    // top-level channels "alpha" and "beta", signed in with the server open.
    std::unique_ptr<Fixture> setUp(bool withWindow = false)
    {
        // This fixture holds just the credentials and the server id for the HTTP calls below; it
        // never gets a client. The one returned is made by signIn.
        Fixture f;
        // All tests register at the same service, so the account name has to differ from call to
        // call.
        const auto registered = registerAccount(m_service, uniqueName("c"));
        f.auth = *AuthResponse::fromJson(registered.json());
        const auto created =
            httpJson("POST", m_service.api("/servers"), {{"name", "Kanallar"}}, bearer(f.auth.accessToken));
        f.serverId = created.json().value("id").toString();
        // Both channels are added before the client signs in, so its first load already brings
        // them; signIn waits for exactly that number.
        addChannel(f, "alpha", "text", {});
        addChannel(f, "beta", "text", {});
        return signIn(f.auth, f.serverId, withWindow);
    }

    // A client of `auth` with the server open and its four channels loaded.
    std::unique_ptr<Fixture> signIn(const AuthResponse& auth, const QString& serverId,
                                    bool withWindow = false)
    {
        auto fixture = std::make_unique<Fixture>();
        Fixture& f = *fixture;
        f.serverId = serverId;
        f.create(m_service, withWindow);
        f.signIn(auth);
        // Loaded means the server is open with four channels, the two it is created with plus
        // alpha and beta, and with two categories. A change to the channels that setUp adds has to
        // change the 4 here, or the wait runs out.
        const auto loaded = [&f] {
            return f.runtime->servers()->activeServerId() == f.serverId &&
                   f.runtime->servers()->channels(f.serverId).size() == 4 &&
                   f.runtime->servers()->categories(f.serverId).size() == 2;
        };
        // After 10 seconds the answer is null, which the tests turn into a failure through QVERIFY
        // on the fixture.
        if (!QTest::qWaitFor(loaded, 10000)) {
            qWarning() << "the new server did not load";
            return nullptr;
        }
        // The ids are looked up after the wait, because before it the store could still lack the
        // categories.
        f.textCategory = idNamed(f.store().categories(f.serverId), QStringLiteral("Metin Kanalları"));
        f.voiceCategory = idNamed(f.store().categories(f.serverId), QStringLiteral("Ses Kanalları"));
        return fixture;
    }

    // Creates the channel over HTTP with the owner's token, past any client. A client that is
    // already signed in needs a reload before it relies on the new channel.
    void addChannel(const Fixture& f, const QString& name, const QString& type, const QString& categoryId)
    {
        const auto created =
            http("POST", m_service.api("/servers/" + f.serverId + "/channels"),
                 QJsonDocument(QJsonObject{{"name", name},
                                           {"type", type},
                                           {"topic", QJsonValue::Null},
                                           {"categoryId", categoryId.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                               : QJsonValue(categoryId)}})
                     .toJson(),
                 bearerJson(f.auth.accessToken));
        // On failure this returns from the helper alone; the calling test goes on with the failure
        // recorded.
        QCOMPARE(created.status, 200);
    }

    // Stores exact positions at the service, gaps included, which a move through the client would
    // renumber.
    void putLayout(const Fixture& f, const QList<QPair<QString, qint64>>& categories,
                   const QList<Placement>& channels)
    {
        QJsonArray categoryList;
        for (const auto& [id, position] : categories)
            categoryList.append(QJsonObject{{"id", id}, {"position", position}});
        QJsonArray channelList;
        for (const Placement& placement : channels)
            channelList.append(
                QJsonObject{{"id", placement.id},
                            {"categoryId", placement.categoryId.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                          : QJsonValue(placement.categoryId)},
                            {"position", placement.position}});
        const auto stored =
            http("PUT", m_service.api("/servers/" + f.serverId + "/channels/layout"),
                 QJsonDocument(QJsonObject{{"categories", categoryList}, {"channels", channelList}}).toJson(),
                 bearerJson(f.auth.accessToken));
        // Any 2xx status is accepted, and the service's answer is printed when it is something
        // else.
        QVERIFY2(stored.status / 100 == 2, stored.body.constData());
    }

    // Asks the service itself for both lists with the fixture's token, so the result does not
    // depend on what the client's store holds.
    std::pair<QList<CategoryInfo>, QList<ChannelInfo>> serviceLayout(const Fixture& f)
    {
        const auto categories = http("GET", m_service.api("/servers/" + f.serverId + "/channels/categories"),
                                     {}, bearer(f.auth.accessToken));
        const auto channels = http("GET", m_service.api("/servers/" + f.serverId + "/channels"), {},
                                   bearer(f.auth.accessToken));
        QList<CategoryInfo> categoryList;
        for (const QJsonValue& value : categories.document().array())
            categoryList.append(CategoryInfo::fromJson(value.toObject()));
        QList<ChannelInfo> channelList;
        for (const QJsonValue& value : channels.document().array())
            channelList.append(ChannelInfo::fromJson(value.toObject()));
        return {categoryList, channelList};
    }

    // Clears the counts of all routes at once, for each client that uses this service.
    void resetCounters() { http("DELETE", m_service.url("/__test/counters")); }

    int counter(const QString& route)
    {
        // A route that is missing from the answer reads as 0. That is what tests for "nothing
        // sent" rely on, and it also means that a misspelled route reads as 0.
        return http("GET", m_service.url("/__test/counters")).json().value(route).toInt();
    }

    static void screenshot(QQuickWindow& window, const QString& name)
    {
        // Waits for a drawn frame first, so that the picture shows the state just checked and not
        // the one before it.
        QVERIFY(frameDrawn(window));
        QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
    }

    // Declared before m_preferences, so it is destroyed after it: members go in reverse order, and
    // a client never outlives the service it talks to.
    DevService m_service;
    // One owner's client shared by the preference tests.
    std::unique_ptr<Fixture> m_preferences;
};

// Supplies main with an application object and runs the private slots above. The class is declared
// in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestChannelActions)
#include "tst_channel_actions.moc"
