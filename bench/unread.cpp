// Unread counts of a large server on the local service, with the workspace page on screen: a
// server of 200 text channels holding 10,000 messages the user has not read, from the start until
// every channel's count is known and the home badge shows their sum (and the longest stall of the
// GUI thread meanwhile, drawing the open channel's rows included); then a burst of 1,000 messages posted into
// the other channels, told live through the hub: the time until the counts have taken all of them and the
// longest stall. Run it as `bench_unread` (add QT_QPA_PLATFORM=offscreen without a display).
#include "ShownWorkspace.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/messaging/MessageListModel.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QTest>
#include <QTextStream>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;
using namespace nivola::bench;

namespace {

constexpr int kChannels = 200;
constexpr int kPerChannel = 50; // 10,000 unread in all
constexpr int kBurst = 1000;
constexpr int kBurstChannels = 20;

AuthResponse newAccount(DevService& service, const char* prefix)
{
    return *AuthResponse::fromJson(
        registerAccount(service,
                        QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(8))
            .json());
}

QString homeBadgeText(QQuickWindow& window)
{
    QQuickItem* home = findItem(window.contentItem(), QStringLiteral("homeButton"));
    QQuickItem* badge = home ? findItem(home, QStringLiteral("railBadgeText")) : nullptr;
    return badge && badge->isVisible() ? badge->property("text").toString() : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    DevService service;
    if (!service.start())
        return 1;
    const AuthResponse reader = newAccount(service, "bench");
    const AuthResponse author = newAccount(service, "yazar");
    const QJsonObject made = httpJson("POST", service.url("/__test/servers"),
                                      {{"ownerId", reader.user.id},
                                       {"name", "Okunmamış"},
                                       {"memberIds", QJsonArray{author.user.id}},
                                       {"textChannels", kChannels}})
                                 .json();
    const QString serverId = made.value("serverId").toString();
    QStringList textChannels;
    for (const QJsonValue& id : made.value("channelIds").toArray())
        textChannels.append(id.toString());
    if (textChannels.size() != kChannels) {
        out << "the server was not made\n";
        return 1;
    }
    // The history is written after the reader joined, so all of it counts as unread.
    httpJson("POST", service.url("/__test/clock"), {{"advanceSeconds", 86400}});
    for (const QString& channelId : textChannels)
        httpJson("POST", service.url("/__test/messages"),
                 {{"channelId", channelId}, {"authorId", author.user.id}, {"count", kPerChannel}});

    ShownWorkspace client(service);
    QQuickWindow& window = client.window;
    ClientRuntime& runtime = client.runtime;
    ServerStore& servers = *runtime.servers();
    ReadStateStore& readStates = *runtime.readStates();

    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    await(runtime.session()->setAuth(reader));
    // The channel that opens is read at once; every other one keeps its count. The burst waits
    // for that channel's rows too, so that drawing them is not counted against it.
    const int expected = (kChannels - 1) * kPerChannel;
    const auto counted = [&] {
        return servers.activeServerId() == serverId && !runtime.serverService()->starting() &&
               readStates.totalCount() == expected && homeBadgeText(window) == QLatin1String("99+") &&
               runtime.timeline()->listModel()->count() >= kPerChannel;
    };
    if (!QTest::qWaitFor(counted, 60000)) {
        out << "the counts did not show: " << readStates.totalCount() << " of " << expected << '\n';
        return 1;
    }
    frameDrawn(window);
    frameDrawn(window);
    out << "starting with " << kChannels << " channels and " << kChannels * kPerChannel
        << " unread messages: counts shown in " << timer.elapsed() << " ms, longest GUI stall "
        << stalls.stop() << " ms\n";

    // The burst goes to channels that are not open, as the hub tells it.
    const QString open = servers.activeTextChannelId();
    QStringList targets;
    for (const QString& channelId : textChannels) {
        if (channelId != open && targets.size() < kBurstChannels)
            targets.append(channelId);
    }
    stalls.start();
    timer.restart();
    for (const QString& channelId : targets)
        httpJson("POST", service.url("/__test/messages"),
                 {{"channelId", channelId},
                  {"authorId", author.user.id},
                  {"count", kBurst / kBurstChannels},
                  {"live", true}});
    const qint64 postedMs = timer.elapsed();
    if (!QTest::qWaitFor([&] { return readStates.totalCount() == expected + kBurst; }, 60000)) {
        out << "the burst was not counted: " << readStates.totalCount() - expected << " of " << kBurst
            << '\n';
        return 1;
    }
    const qint64 countedMs = timer.elapsed();
    frameDrawn(window);
    out << "a burst of " << kBurst << " new messages in " << kBurstChannels << " other channels (posted in "
        << postedMs << " ms): counted in " << countedMs << " ms, longest GUI stall " << stalls.stop()
        << " ms\n";
    return 0;
}
