#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/records/NotificationItem.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/messaging/ChannelComposer.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/realtime/HubHandlers.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubMarker.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

ChannelMessage messageIn(const QString& channelId, const QString& id, const QString& authorId,
                         const QString& createdAt)
{
    ChannelMessage message;
    message.id = id;
    message.channelId = channelId;
    message.authorId = authorId;
    message.createdAt = createdAt;
    return message;
}

NotificationItem item(const QString& id, const QString& rawType, const QString& channelId, bool isRead,
                      const QString& createdAt)
{
    QJsonObject raw{{"id", id}, {"type", rawType}, {"isRead", isRead}, {"createdAt", createdAt}};
    if (!channelId.isEmpty())
        raw.insert("channelId", channelId);
    return NotificationItem::fromRaw(raw);
}

} // namespace

class TestReadStates : public QObject
{
    Q_OBJECT
private slots:
    // How one channel's unread count moves: a snapshot never leaves it below zero, my own messages
    // never count, and a message counts unless its channel's list is on screen at the bottom. The
    // first unread markers are set by the first counted message only.
    void countRules_data()
    {
        QTest::addColumn<int>("snapshotCount");   // the server snapshot's count for channel "c1"
        QTest::addColumn<QString>("viewport");    // the channel whose list is on screen
        QTest::addColumn<bool>("atBottom");       // … and whether it is at the bottom
        QTest::addColumn<QStringList>("authors"); // messages arriving in "c1", in order
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("firstUnreadId");

        const QStringList one{"other"};
        QTest::newRow("negative snapshot is zero") << -5 << "" << false << QStringList{} << 0 << "";
        QTest::newRow("nothing on screen") << 0 << "" << false << one << 1 << "m1";
        QTest::newRow("another channel on screen") << 2 << "c2" << true << one << 3 << "m1";
        QTest::newRow("this channel, scrolled up") << 0 << "c1" << false << one << 1 << "m1";
        QTest::newRow("this channel, at the bottom") << 0 << "c1" << true << one << 0 << "";
        QTest::newRow("own message") << 0 << "" << false << QStringList{"me"} << 0 << "";
        QTest::newRow("own among others keeps the first other")
            << 0 << "" << false << QStringList{"me", "other", "other"} << 2 << "m2";
    }
    void countRules()
    {
        QFETCH(int, snapshotCount);
        QFETCH(QString, viewport);
        QFETCH(bool, atBottom);
        QFETCH(QStringList, authors);
        ReadStateStore store(nullptr);
        ChannelReadState state;
        state.channelId = "c1";
        state.unreadCount = snapshotCount;
        store.setServerSnapshots({"c1", "c2"}, {state});
        store.setViewportState(viewport, atBottom);
        for (int i = 0; i < authors.size(); ++i)
            countNewMessage(store, "me",
                            messageIn("c1", QStringLiteral("m%1").arg(i + 1), authors[i],
                                      QStringLiteral("2026-01-01T10:0%1:00.000Z").arg(i)));
        QTEST(store.count("c1"), "expected");
        QTEST(store.firstUnreadMessageId("c1").value_or(QString()), "firstUnreadId");
        QCOMPARE(store.count("c2"), 0);
        QVERIFY(store.count("c1") >= 0);
        // Reading clears the count; the markers stay for the divider.
        store.clearCount("c1");
        QCOMPARE(store.count("c1"), 0);
        QTEST(store.firstUnreadMessageId("c1").value_or(QString()), "firstUnreadId");
    }

    // A channel missing from a server snapshot has nothing unread and no markers.
    void snapshotForgetsChannelsItDoesNotList()
    {
        ReadStateStore store(nullptr);
        countNewMessage(store, "me", messageIn("c1", "m1", "other", "2026-01-01T10:00:00.000Z"));
        QCOMPARE(store.count("c1"), 1);
        store.setServerSnapshots({"c1"}, {});
        QCOMPARE(store.count("c1"), 0);
        QCOMPARE(store.firstUnreadMessageId("c1"), std::nullopt);
        QCOMPARE(store.totalCount(), 0);
    }

    // The centre's counters: a reply read lowers its channel's tag count, an item read again as
    // unread counts again, counts never go below zero and tag counts of zero or less never stay.
    void centreCounters()
    {
        NotificationCenterStore store(nullptr);
        store.applyCenterSnapshot(
            {{item("r1", "reply_received", "c1", false, "2026-01-01T10:00:00Z"),
              item("t1", "user_tagged", "c1", false, "2026-01-01T11:00:00Z"),
              item("x1", "conversation_message_received", "", false, "2026-01-01T09:00:00Z")},
             {{"c1", 2}, {"c2", 0}, {"c3", -4}},
             3});
        QCOMPARE(store.notifications().first().id, QStringLiteral("t1")); // newest first
        QCOMPARE(store.notifications().first().type, QStringLiteral("channelTag"));
        QCOMPARE(store.channelTagCounts(), (QHash<QString, int>{{"c1", 2}}));
        store.markNotificationAsRead("r1");
        QCOMPARE(store.channelTagCount("c1"), 1);
        QCOMPARE(store.unreadCount(), 2);
        store.markNotificationAsRead("r1"); // already read: nothing moves
        QCOMPARE(store.unreadCount(), 2);
        store.upsertNotification(item("r1", "reply_received", "c1", false, "2026-01-01T10:00:00Z"));
        QCOMPARE(store.unreadCount(), 3);
        store.markChannelNotificationsAsRead("c1");
        QCOMPARE(store.unreadCount(), 1);
        QVERIFY(!store.channelTagCounts().contains("c1"));
        store.applyCountsSnapshot(-3, {{"c9", 0}});
        QCOMPARE(store.unreadCount(), 0);
        QVERIFY(store.channelTagCounts().isEmpty());
        QCOMPARE(badgeText(150), QStringLiteral("99+"));
        QCOMPARE(badgeText(99), QStringLiteral("99"));
        QCOMPARE(normaliseTagCounts(QJsonObject{
                     {"channelTagCounts", QJsonArray{QJsonObject{{"channelId", "a"}, {"count", 2}},
                                                     QJsonObject{{"channelId", 5}, {"count", 2}},
                                                     QJsonObject{{"channelId", "b"}, {"count", 0}}}}}),
                 (QHash<QString, int>{{"a", 2}}));
    }

    // Two clients of the local service. B mentions A in a channel A is not reading: A's unread
    // count, mention badge, home total and notification arrive live. A opens the channel and reads
    // at the bottom: everything clears, and the service holds A's read marker and read mention.
    void mentionArrivesAndReadingClearsIt()
    {
        DevService service;
        QVERIFY(service.start());
        const auto owner = registerAccount(service, uniqueName("a"));
        const auto guest = registerAccount(service, uniqueName("b"));
        const AuthResponse a = *AuthResponse::fromJson(owner.json());
        const AuthResponse b = *AuthResponse::fromJson(guest.json());
        const QString serverId =
            httpJson("POST", service.api("/servers"), {{"name", "Okuma"}}, bearer(a.accessToken))
                .json()
                .value("id")
                .toString();
        const QString code = httpJson("POST", service.url("/__test/invites"), {{"serverId", serverId}})
                                 .json()
                                 .value("code")
                                 .toString();
        QCOMPARE(http("POST", service.api("/invites/" + code + "/join"), {}, bearer(b.accessToken)).status,
                 200);
        const QString quiet = httpJson("POST", service.api("/servers/" + serverId + "/channels"),
                                       {{"name", "sessiz"}, {"type", "text"}}, bearer(a.accessToken))
                                  .json()
                                  .value("id")
                                  .toString();
        QVERIFY(!quiet.isEmpty());

        ClientSession clientA;
        clientA.create(service);
        ClientRuntime& runtime = *clientA.runtime;
        runtime.timeline()->setAttached(true); // as the channel view does when shown
        clientA.signIn(a);
        ServerStore& servers = *runtime.servers();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return servers.activeServerId() == serverId && !servers.activeTextChannelId().isEmpty() &&
                       servers.activeTextChannelId() != quiet &&
                       runtime.hubStatus()->status() == QLatin1String("connected") &&
                       runtime.hub()->groups().joinedChannelId == servers.activeTextChannelId() &&
                       runtime.notifications()->hydrated();
            },
            10000));
        const QString reading = servers.activeTextChannelId();
        runtime.timeline()->reportViewport(true); // A reads its open channel at the bottom

        const QString text = "<@" + a.user.id + "> bakar mısın?";
        const auto sent = httpJson("POST", service.api("/channels/" + quiet + "/messages"),
                                   {{"content", text}}, bearer(b.accessToken));
        QCOMPARE(sent.status, 200);
        const QString messageId = sent.json().value("id").toString();
        ReadStateStore& reads = *runtime.readStates();
        NotificationCenterStore& centre = *runtime.notifications();
        QTRY_COMPARE(reads.count(quiet), 1);
        QTRY_COMPARE(centre.channelTagCount(quiet), 1);
        QTRY_COMPARE(centre.unreadCount(), 1);
        QCOMPARE(centre.notifications().size(), 1);
        const NotificationItem mention = centre.notifications().first();
        QCOMPARE(mention.type, QStringLiteral("channelTag"));
        QCOMPARE(mention.messageId, std::optional<QString>(messageId));
        QCOMPARE(mention.actorId, std::optional<QString>(b.user.id));
        QCOMPARE(mention.preview, std::optional<QString>("@" + a.user.displayName + " bakar mısın?"));
        QCOMPARE(reads.firstUnreadMessageId(quiet), std::optional<QString>(messageId));
        QCOMPARE(reads.count(reading), 0);
        QCOMPARE(reads.totalCount() + centre.unreadCount(), 2); // the home badge

        // A message in the channel A reads at the bottom is read as it arrives.
        QCOMPARE(httpJson("POST", service.api("/channels/" + reading + "/messages"), {{"content", "görüldü"}},
                          bearer(b.accessToken))
                     .status,
                 200);
        QVERIFY(hubCaughtUp(service, *runtime.hub(), a.user.id));
        QCOMPARE(reads.count(reading), 0);

        // Opening the channel clears its count and mention at once and tells the service.
        runtime.serverService()->selectChannel(quiet);
        QCOMPARE(reads.count(quiet), 0);
        QCOMPARE(centre.channelTagCount(quiet), 0);
        QCOMPARE(centre.unreadCount(), 0);
        QTRY_COMPARE(runtime.hub()->groups().joinedChannelId, std::optional<QString>(quiet));
        QTRY_VERIFY(!runtime.timeline()->loading() && runtime.timeline()->caughtUp());
        runtime.timeline()->reportViewport(true);

        // The service learns both: the mention is read, and A's marker stands at the message.
        const auto readMarker = [&] {
            for (const QJsonValue& state :
                 http("GET", service.api("/servers/" + serverId + "/read-states"), {}, bearer(a.accessToken))
                     .document()
                     .array()) {
                if (state["channelId"].toString() == quiet)
                    return state.toObject();
            }
            return QJsonObject();
        };
        QTRY_COMPARE(readMarker().value("lastReadMessageId").toString(), messageId);
        QCOMPARE(readMarker().value("unreadCount").toInt(), 0);
        QTRY_COMPARE(http("GET", service.api("/notifications/unread-count"), {}, bearer(a.accessToken))
                         .json()
                         .value("unreadCount")
                         .toInt(),
                     0);
        // The service's own count follows, and changes nothing here.
        QVERIFY(hubCaughtUp(service, *runtime.hub(), a.user.id));
        QCOMPARE(centre.unreadCount(), 0);
        QCOMPARE(reads.totalCount(), 0);
    }
};

QTEST_MAIN(TestReadStates)
#include "tst_read_states.moc"
