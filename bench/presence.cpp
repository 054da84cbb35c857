// The friends panel of a user with 2,000 friends and 500 pending requests, with the workspace
// page on screen: the time until the panel shows them after the overview is applied and the
// longest stall of the GUI thread meanwhile, frame gaps while the panel scrolls from top to
// bottom, and a burst of 1,000 presence changes in one second (friends who are also members of a
// loaded 2,000-member server, as `FriendPresenceChanged` applies them): the longest GUI stall
// during the burst and how long after it the panel shows the last change. Run it as
// `bench_presence` (add QT_QPA_PLATFORM=offscreen without a display).
#include "ShownWorkspace.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/FriendsStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/shell/ClientRuntime.h"
#include "client/social/FriendsService.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <algorithm>

using namespace nivola::client;
using namespace nivola::test;
using namespace nivola::bench;

namespace {

constexpr int kFriends = 2000;
constexpr int kRequests = 500;
constexpr int kChanges = 1000;
const QStringList kPresences{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                             QStringLiteral("offline")};

QString userId(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

QJsonObject person(int i)
{
    return {{"userId", userId(i)},
            {"username", QStringLiteral("user.%1").arg(i)},
            {"displayName", QStringLiteral("Kişi %1").arg(i, 4, 10, QLatin1Char('0'))},
            {"avatarUrl", QJsonValue::Null},
            {"status", kPresences.at(i % kPresences.size())}};
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    DevService service;
    if (!service.start())
        return 1;
    const AuthResponse auth = *AuthResponse::fromJson(
        registerAccount(service, QStringLiteral("bench") + QUuid::createUuid().toString(QUuid::Id128).left(8))
            .json());

    ShownWorkspace client(service);
    QQuickWindow& window = client.window;
    ClientRuntime& runtime = client.runtime;
    await(runtime.session()->setAuth(auth));
    if (!QTest::qWaitFor(
            [&] { return runtime.friends()->overviewLoaded() && !runtime.serverService()->starting(); },
            30000)) {
        out << "the workspace did not start\n";
        return 1;
    }
    runtime.serverService()->showFriends();
    if (!QTest::qWaitFor(
            [&] { return findItem(window.contentItem(), QStringLiteral("friendsList")) != nullptr; },
            30000)) {
        out << "the friends panel did not show\n";
        return 1;
    }
    frameDrawn(window);

    // A server whose 2,000 members are the friends, as if its member list were loaded.
    ServerSummary server;
    server.id = QStringLiteral("bench-server");
    server.name = QStringLiteral("Bench");
    server.memberCount = kFriends;
    QList<ServerSummary> servers = runtime.servers()->servers();
    servers.append(server);
    runtime.servers()->setServers(servers);
    QList<MemberInfo> members;
    for (int i = 0; i < kFriends; ++i) {
        QJsonObject member = person(i);
        member.insert("roleIds", QJsonArray{});
        members.append(MemberInfo::fromJson(member));
    }
    runtime.servers()->setMembers(server.id, members);

    QJsonArray friends;
    for (int i = 0; i < kFriends; ++i) {
        QJsonObject entry = person(i);
        entry.insert("directConversationId", QJsonValue::Null);
        entry.insert("friendsSince", "2026-01-01T00:00:00Z");
        friends.append(entry);
    }
    QJsonArray incoming;
    for (int i = 0; i < kRequests; ++i)
        incoming.append(QJsonObject{{"friendshipId", QStringLiteral("f%1").arg(i)},
                                    {"user", person(kFriends + i)},
                                    {"createdAt", "2026-01-02T10:00:00Z"}});
    const QJsonObject overview{{"friends", friends},
                               {"incomingRequests", incoming},
                               {"outgoingRequests", QJsonArray{}},
                               {"blockedUsers", QJsonArray{}},
                               {"blockedByUsers", QJsonArray{}}};

    KeyedListModel& rows = *runtime.friendsService()->rows();
    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    runtime.friends()->applyOverview(overview);
    if (!QTest::qWaitFor([&] { return rows.count() > kFriends + kRequests; }, 30000)) {
        out << "the panel did not fill\n";
        return 1;
    }
    frameDrawn(window);
    out << "applying " << kFriends << " friends and " << kRequests << " requests: shown in "
        << timer.elapsed() << " ms, longest GUI stall " << stalls.stop() << " ms\n";

    QQuickItem* list = findItem(window.contentItem(), QStringLiteral("friendsList"));
    out << "scrolling the friends panel top to bottom (" << rows.count() << " rows): longest frame gap "
        << scrollThrough(window, list, 80) << " ms\n";
    list->setProperty("contentY", 0);
    frameDrawn(window);

    // 1,000 changes spread over one second, each as the hub handler applies it.
    int applied = 0;
    QString lastUser;
    QString lastStatus;
    QTimer burst;
    burst.setInterval(1);
    QElapsedTimer burstClock;
    QObject::connect(&burst, &QTimer::timeout, [&] {
        // Catch up with the clock: the changes due by now are applied, as frames of the hub would be.
        const qint64 due = std::min<qint64>(kChanges, burstClock.elapsed() * kChanges / 1000 + 1);
        while (applied < due) {
            const int i = (applied * 7919) % kFriends;
            lastUser = userId(i);
            lastStatus = kPresences.at((i + applied + 1) % kPresences.size());
            runtime.friends()->updateFriendStatus(lastUser, lastStatus);
            runtime.servers()->updateMemberStatus(lastUser, lastStatus);
            ++applied;
        }
        if (applied >= kChanges)
            burst.stop();
    });
    stalls.start();
    burstClock.start();
    burst.start();
    if (!QTest::qWaitFor([&] { return applied >= kChanges; }, 30000)) {
        out << "the burst did not finish\n";
        return 1;
    }
    const qint64 burstMs = burstClock.elapsed();
    timer.restart();
    const QString key = QStringLiteral("friend:") + lastUser;
    if (!QTest::qWaitFor(
            [&] {
                return rows.indexOfKey(key) >= 0 &&
                       rows.get(rows.indexOfKey(key)).value("status") == lastStatus;
            },
            10000)) {
        out << "the panel did not show the last change\n";
        return 1;
    }
    const qint64 settleMs = timer.elapsed();
    frameDrawn(window);
    out << kChanges << " presence changes in " << burstMs << " ms: longest GUI stall " << stalls.stop()
        << " ms, the last one shown " << settleMs << " ms after the burst\n";
    return 0;
}
