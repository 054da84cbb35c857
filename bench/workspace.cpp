// Workspace figures for a large server (2,000 members, 200 channels) on the local service, with
// the workspace page on screen: the time until the opened server's channels and first member
// page show, the longest stall of the GUI thread while it loads, the same while every member page
// is fetched, and frame gaps while the channel tree and the member list scroll from top to
// bottom. Run it as `bench_workspace` (add QT_QPA_PLATFORM=offscreen without a display).
#include "ShownWorkspace.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QElapsedTimer>
#include <QGuiApplication>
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

constexpr int kMembers = 2000;
constexpr int kChannels = 200;

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    DevService service;
    if (!service.start())
        return 1;
    const auto registered = registerAccount(service, QStringLiteral("bench") +
                                                         QUuid::createUuid().toString(QUuid::Id128).left(8));
    const AuthResponse auth = *AuthResponse::fromJson(registered.json());
    const QString serverId = httpJson("POST", service.url("/__test/servers"),
                                      {{"ownerId", auth.user.id},
                                       {"name", "Kalabalık"},
                                       {"generatedMembers", kMembers},
                                       {"textChannels", kChannels}})
                                 .json()
                                 .value("serverId")
                                 .toString();

    ShownWorkspace client(service);
    QQuickWindow& window = client.window;
    ClientRuntime& runtime = client.runtime;
    await(runtime.session()->setAuth(auth));
    ServerStore& servers = *runtime.servers();
    if (!QTest::qWaitFor(
            [&] { return servers.activeServerId() == serverId && !runtime.serverService()->starting(); },
            30000)) {
        out << "the workspace did not start\n";
        return 1;
    }
    // Measure a fresh open: away to the friends page and back.
    runtime.serverService()->showFriends();
    QTest::qWait(200);

    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    runtime.serverService()->open(serverId);
    const auto shown = [&] {
        QQuickItem* tree = findItem(window.contentItem(), QStringLiteral("channelTree"));
        QQuickItem* members = findItem(window.contentItem(), QStringLiteral("memberList"));
        return servers.channels(serverId).size() == kChannels && tree && members &&
               members->property("count").toInt() > 0;
    };
    if (!QTest::qWaitFor(shown, 30000)) {
        out << "the server did not show\n";
        return 1;
    }
    const qint64 openMs = timer.elapsed();
    QTest::qWait(100);
    const qint64 openStall = stalls.stop();
    out << "opening a server of " << kMembers + 1 << " members and " << kChannels << " channels: shown in "
        << openMs << " ms, longest GUI stall " << openStall << " ms\n";

    stalls.start();
    timer.restart();
    while (servers.memberDirectoryState(serverId).nextCursor) {
        const int before = servers.memberDirectory(serverId).size();
        runtime.serverService()->loadMoreMembers(serverId);
        if (!QTest::qWaitFor([&] { return servers.memberDirectory(serverId).size() > before; }, 10000))
            break;
    }
    out << "fetching every member page: " << servers.memberDirectory(serverId).size() << " members in "
        << timer.elapsed() << " ms, longest GUI stall " << stalls.stop() << " ms\n";

    QQuickItem* tree = findItem(window.contentItem(), QStringLiteral("channelTree"));
    out << "scrolling the channel tree top to bottom: longest frame gap " << scrollThrough(window, tree, 40)
        << " ms\n";
    QQuickItem* members = findItem(window.contentItem(), QStringLiteral("memberList"));
    out << "scrolling the member list top to bottom (" << members->property("count").toInt()
        << " rows rendered): longest frame gap " << scrollThrough(window, members, 40) << " ms\n";
    return 0;
}
