// Message figures: applying 10,000 new-message events to an open channel's store and list model
// (events per second, resident memory after), and opening a channel with 10,000 messages of
// history on the local service (time until its first page is in the list model, resident memory
// after), and both again with the text channel view on screen (time to the first frame that
// shows the rows; events per second until the view has drawn them all). Run it as
// `bench_messages [--messages N]` (10,000 by default; add QT_QPA_PLATFORM=offscreen without a
// display). Paging older messages into an open channel is measured for 20 and 200 pages of 50.
#include "client/community/ServerService.h"
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/messaging/MessageListModel.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickWindow>
#include <QTest>
#include <QTextStream>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Left non-const because main replaces it with the --messages value. newMessageEvents takes it as
// a default argument, which C++ evaluates at each call, so calls made after that see the new
// number.
int kEvents = 10'000;

// Returns the trimmed rest of the first line that starts with name. The name has to include the
// colon, since exactly its length is cut off. The result is empty when the file cannot be opened
// or no line matches.
QString statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return QString::fromLatin1(line.mid(qstrlen(name))).trimmed();
    }
    return {};
}

// Payloads shaped like the service's, built before the clock starts.
QList<QJsonObject> newMessageEvents(const QString& channelId, int count = kEvents)
{
    QList<QJsonObject> events;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        // Indexes 0, 7, 14 and so on come from u2, so single messages by one author alternate with
        // runs of six by the other. Times rise by 1.5 s a message: the last of 10,000 lies
        // 14,998.5 s, a little over four hours, after start.
        events.append(QJsonObject{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"channelId", channelId},
            {"authorId", i % 7 == 0 ? "u2" : "u1"},
            {"authorDisplayName", i % 7 == 0 ? "Ayşe" : "Ali"},
            {"authorAvatarUrl", QJsonValue::Null},
            {"authorUsername", i % 7 == 0 ? "ayse" : "ali"},
            {"content",
             QStringLiteral("Mesaj %1 <@00000000-0000-4000-8000-000000000000> https://example.com").arg(i)},
            {"createdAt", start.addMSecs(i * 1500).toString(Qt::ISODateWithMs)},
            {"editedAt", QJsonValue::Null},
            {"isDeleted", false},
            {"pinnedAt", QJsonValue::Null},
            {"replyTo", QJsonValue::Null},
            {"forwardedFrom", QJsonValue::Null},
            {"linkPreview", QJsonValue::Null},
            {"poll", QJsonValue::Null},
            {"attachments", QJsonArray{}},
            {"reactions", QJsonArray{}},
        });
    }
    return events;
}

} // namespace

// Older pages of 50 put in front of an open channel one after another, as scrolling up does: the
// time for all of them (each page's cost should not grow with the list).
qint64 pagingNs(int pages)
{
    // One page is in the store from the start and the others are added under the clock, hence
    // pages + 1: 20 pages need 1,050 messages, 200 need 10,050.
    constexpr int kPage = 50;
    ChannelMessageStore store;
    MessageListModel model(store);
    model.setChannelId(QStringLiteral("p"));
    const QList<QJsonObject> events = newMessageEvents(QStringLiteral("p"), kPage * (pages + 1));
    QList<ChannelMessage> messages;
    for (const QJsonObject& event : events)
        messages.append(ChannelMessage::fromJson(event));
    // The newest page goes in first, untimed. With 20 pages that is messages 1,000 to 1,049, and
    // the id passed along is that of message 1,000, the oldest one held.
    store.setMessages(QStringLiteral("p"), messages.mid(kPage * pages), true, messages.at(kPage * pages).id);
    QElapsedTimer timer;
    timer.start();
    // Counts down so that each slice ends right before the oldest message held: 950 to 999, then
    // 900 to 949, down to 0 to 49. The flag page > 0 turns false only with that last slice, when
    // nothing older is left. The messages were parsed beforehand, so JSON costs nothing here.
    for (int page = pages - 1; page >= 0; --page)
        store.prependMessages(QStringLiteral("p"), messages.mid(kPage * page, kPage), page > 0,
                              messages.at(kPage * page).id);
    const qint64 ns = timer.nsecsElapsed();
    // The count is read without returning to the event loop, so the model must have taken in each
    // page during the call itself. If a row is missing or extra, -1 is returned instead of a time.
    return model.count() == kPage * (pages + 1) ? ns : -1;
}

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    // A position above 0 rules out both "not found" (-1) and the program name, and the second test
    // makes sure a value follows. Text that is no number converts to 0, which max raises to 1.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--messages"));
        at > 0 && at + 1 < arguments.size())
        kEvents = std::max(1, arguments.at(at + 1).toInt());

    // Ten times the pages should take about ten times as long if the cost of a page is constant; a
    // much larger ratio means it grows with the list.
    for (const int pages : {20, 200}) {
        out << pages << " older pages: " << QString::number(double(pagingNs(pages)) / 1e6, 'f', 1) << " ms\n";
        out.flush();
    }

    {
        ChannelMessageStore store;
        MessageListModel model(store);
        model.setChannelId(QStringLiteral("c"));
        const QList<QJsonObject> events = newMessageEvents(QStringLiteral("c"));
        QElapsedTimer timer;
        timer.start();
        // Unlike in pagingNs, parsing is inside the timed loop, so the figure covers the way from
        // a JSON payload to a row.
        for (const QJsonObject& event : events)
            store.appendMessage(ChannelMessage::fromJson(event));
        const qint64 ns = timer.nsecsElapsed();
        out << "NewMessage events applied to the store and list model: " << kEvents << " in "
            << QString::number(double(ns) / 1e6, 'f', 1) << " ms, "
            << QString::number(kEvents / (double(ns) / 1e9), 'f', 0) << " events/s; rows " << model.count()
            << '\n';
        // Read while the store, the model and the JSON payloads are all still alive, so the
        // payloads count too.
        out << "resident memory after the events: " << statusField("VmRSS:") << '\n';
        out.flush();
    }

    DevService service;
    if (!service.start())
        return 1;
    // Eight random hex digits keep the name from clashing with an account of an earlier run.
    const auto registered = registerAccount(service, QStringLiteral("bench") +
                                                         QUuid::createUuid().toString(QUuid::Id128).left(8));
    const AuthResponse auth = *AuthResponse::fromJson(registered.json());
    const QString serverId =
        httpJson("POST", service.api("/servers"), {{"name", "Arşiv"}}, bearer(auth.accessToken))
            .json()
            .value("id")
            .toString();
    QString channelId;
    // Takes the first text channel in the service's order. The waits below compare the client's
    // active channel with this id, so they rely on the client opening the same one.
    for (const QJsonValue& channel :
         http("GET", service.api("/servers/" + serverId + "/channels"), {}, bearer(auth.accessToken))
             .document()
             .array()) {
        if (channel["type"].toString() == QLatin1String("text")) {
            channelId = channel["id"].toString();
            break;
        }
    }
    // The history is made before any client signs in, so the first page is fetched from a channel
    // that is already full.
    httpJson("POST", service.url("/__test/messages"),
             {{"channelId", channelId}, {"authorId", auth.user.id}, {"count", kEvents}, {"text", "Geçmiş"}});

    // The runtime is given pointers to these two, so they are declared before it and destroyed
    // after it.
    MemoryStorage local;
    SecretServiceCredentialStore credentials(QStringLiteral("com.brennic.nivola.bench.") +
                                             QUuid::createUuid().toString(QUuid::WithoutBraces));
    ClientRuntime runtime(ClientEnvironment{ClientConfig(service.origin(), service.origin()), nullptr, &local,
                                            nullptr, &credentials},
                          nullptr);
    await(runtime.session()->setAuth(auth));
    // Signing in and choosing the channel finish before the clock starts, which leaves only the
    // loading of messages to be timed.
    if (!QTest::qWaitFor([&] { return runtime.servers()->activeTextChannelId() == channelId; }, 20000)) {
        out << "the channel did not open\n";
        return 1;
    }
    ChannelTimeline& timeline = *runtime.timeline();
    QElapsedTimer timer;
    timer.start();
    timeline.setAttached(true);
    // Both conditions matter: "not loading" alone could also hold before a request has begun, and
    // rows alone could be seen while loading is still going on.
    if (!QTest::qWaitFor([&] { return timeline.listModel()->count() > 0 && !timeline.loading(); }, 20000)) {
        out << "the first page did not arrive\n";
        return 1;
    }
    out << "opening a channel of " << kEvents << " messages: first page of " << timeline.listModel()->count()
        << " rows in " << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1) << " ms\n";
    // VmHWM is the peak over the whole life of the process, so it can stem from the earlier event
    // run rather than from this opening.
    out << "resident memory after opening: " << statusField("VmRSS:") << ", peak " << statusField("VmHWM:")
        << '\n';
    out.flush();

    // The same with the view on screen.
    QQuickWindow window;
    window.resize(1280, 800);
    window.show();
    // The first runtime stays alive until main returns, so the second gets its own storage and
    // credential name, and the memory figures from here on include both.
    MemoryStorage viewLocal;
    SecretServiceCredentialStore viewCredentials(QStringLiteral("com.brennic.nivola.bench.") +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    ClientRuntime viewRuntime(ClientEnvironment{ClientConfig(service.origin(), service.origin()), nullptr,
                                                &viewLocal, nullptr, &viewCredentials},
                              &window);
    await(viewRuntime.session()->setAuth(auth));
    if (!QTest::qWaitFor([&] { return viewRuntime.servers()->activeTextChannelId() == channelId; }, 20000)) {
        out << "the channel did not open in the window\n";
        return 1;
    }
    // Away from the channel and back, so the opening is measured from the click.
    viewRuntime.serverService()->showFriends();
    QTest::qWait(300);
    int frames = 0;
    // With the window as context the lambda runs on the GUI thread even if the scene graph renders
    // on another, so a plain int is enough for the count.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; });
    ChannelTimeline& viewTimeline = *viewRuntime.timeline();
    timer.restart();
    viewRuntime.serverService()->open(serverId);
    viewRuntime.serverService()->selectChannel(channelId);
    // Asks the list item on screen rather than the model, as the view may lag behind it. The item
    // is looked up at each check because it may not exist yet.
    const auto rowsShown = [&] {
        QQuickItem* list = findItem(window.contentItem(), QStringLiteral("messageList"));
        return list && list->property("count").toInt() > 0 && !viewTimeline.loading();
    };
    if (!QTest::qWaitFor(rowsShown, 20000)) {
        out << "the view did not show the channel\n";
        return 1;
    }
    // Frames counted so far may have been drawn without the rows, so one more has to follow before
    // the time is taken.
    const int framesBefore = frames;
    if (!QTest::qWaitFor([&] { return frames > framesBefore; }, 5000)) {
        out << "no frame after the rows arrived\n";
        return 1;
    }
    out << "opening a channel of " << kEvents << " messages with the view: first frame with rows after "
        << QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1) << " ms\n";
    out << "resident memory with the view: " << statusField("VmRSS:") << '\n';

    // Built before the clock restarts, so making the payloads is not part of the figure.
    const QList<QJsonObject> liveEvents = newMessageEvents(channelId);
    ChannelMessageStore& viewStore = *viewRuntime.messages();
    timer.restart();
    for (const QJsonObject& event : liveEvents)
        viewStore.appendMessage(ChannelMessage::fromJson(event));
    // The loop above never returns to the event loop, so no frame is counted during it. The next
    // one counted ends the measurement, which therefore holds all the appends plus the drawing of
    // their result.
    const int framesAfterEvents = frames;
    if (!QTest::qWaitFor([&] { return frames > framesAfterEvents; }, 5000)) {
        out << "no frame after the events\n";
        return 1;
    }
    const qint64 viewNs = timer.nsecsElapsed();
    out << "NewMessage events with the view attached: " << kEvents << " applied and drawn in "
        << QString::number(double(viewNs) / 1e6, 'f', 1) << " ms, "
        << QString::number(kEvents / (double(viewNs) / 1e9), 'f', 0) << " events/s\n";
    out << "resident memory after the events with the view: " << statusField("VmRSS:") << ", peak "
        << statusField("VmHWM:") << '\n';
    return 0;
}
