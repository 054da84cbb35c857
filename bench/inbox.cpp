// The inbox of a user in 500 unnamed groups of 50 members on the local service, with the
// workspace page on screen: the time from the home button until the social workspace shows the
// inbox with every conversation and the newest one open, the longest stall of the GUI thread
// meanwhile, the cost of one summary changing (as after an update event), and frame gaps while
// the inbox scrolls from top to bottom. Run it as `bench_inbox` (add QT_QPA_PLATFORM=offscreen
// without a display).
#include "ShownWorkspace.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/messaging/MessageTimeline.h"
#include "client/shell/ClientRuntime.h"
#include "client/social/ConversationCentre.h"
#include "client/social/ConversationService.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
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

constexpr int kConversations = 500;
constexpr int kMembers = 50;

QString uniqueName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);

    DevService service;
    if (!service.start())
        return 1;
    const AuthResponse auth = *AuthResponse::fromJson(registerAccount(service, uniqueName("bench")).json());
    QJsonArray memberIds;
    for (int i = 1; i < kMembers; ++i)
        memberIds.append(AuthResponse::fromJson(registerAccount(service, uniqueName("m")).json())->user.id);
    const auto made =
        httpJson("POST", service.url("/__test/conversations"),
                 {{"ownerId", auth.user.id}, {"memberIds", memberIds}, {"count", kConversations}});
    if (made.json().value("ids").toArray().size() != kConversations) {
        out << "the conversations were not made\n";
        return 1;
    }

    ShownWorkspace client(service);
    QQuickWindow& window = client.window;
    ClientRuntime& runtime = client.runtime;
    await(runtime.session()->setAuth(auth));
    if (!QTest::qWaitFor(
            [&] {
                return runtime.conversationService()->listLoaded() && !runtime.serverService()->starting() &&
                       runtime.conversations()->summaries().size() == kConversations;
            },
            30000)) {
        out << "the conversation list did not load\n";
        return 1;
    }
    frameDrawn(window);

    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    runtime.serverService()->showFriends();
    const auto shown = [&] {
        QQuickItem* inbox = findItem(window.contentItem(), QStringLiteral("inboxList"));
        return inbox && inbox->isVisible() && inbox->property("count").toInt() == kConversations &&
               runtime.conversationCentre()->timeline()->placeId() ==
                   runtime.conversationService()->orderedSummaries().first().id;
    };
    if (!QTest::qWaitFor(shown, 30000)) {
        out << "the inbox did not show\n";
        return 1;
    }
    frameDrawn(window);
    const qint64 openMs = timer.elapsed();
    const qint64 openStall = stalls.stop();
    out << "opening an inbox of " << kConversations << " groups of " << kMembers << " members: shown in "
        << openMs << " ms, longest GUI stall " << openStall << " ms\n";

    // One summary changes, as after its update event: the inbox reads every row again and moves it.
    ConversationSummary last = runtime.conversationService()->orderedSummaries().last();
    last.lastMessageAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    stalls.start();
    timer.restart();
    runtime.conversations()->upsertConversationSummary(last);
    const qint64 upsertMs = timer.elapsed();
    frameDrawn(window);
    out << "one summary moving to the top: applied in " << upsertMs << " ms, longest GUI stall "
        << stalls.stop() << " ms\n";

    QQuickItem* inbox = findItem(window.contentItem(), QStringLiteral("inboxList"));
    out << "scrolling the inbox top to bottom: longest frame gap " << scrollThrough(window, inbox, 60)
        << " ms\n";
    return 0;
}
