/*
 * Exercises EventHub through its public calls: delivery by event name, cancelling by call and by
 * destruction, cancelling during a delivery, emitting from another thread, and both orders in
 * which a hub and its subscriptions can die. Each test builds its own hub and records in captured
 * locals what the handlers saw, so the tests share no state. On the hub's own thread emitEvent
 * delivers before it returns, so the checks follow it directly; only the worker-thread test has to
 * run the event loop first.
 */
#include "host/EventHub.h"

#include <QJsonObject>
#include <QTest>
#include <QThread>

using nivola::host::EventHub;

class TestEvents : public QObject
{
    Q_OBJECT
private slots:
    void subscribersReceiveUntilTheyUnsubscribe()
    {
        EventHub hub;
        QStringList seen;
        auto first = hub.subscribe(QStringLiteral("nivola://tray-action"), [&](const QJsonValue& payload) {
            seen << QStringLiteral("first:") + payload.toObject().value(QStringLiteral("action")).toString();
        });
        auto second = hub.subscribe(QStringLiteral("nivola://tray-action"),
                                    [&](const QJsonValue&) { seen << QStringLiteral("second"); });
        auto other = hub.subscribe(QStringLiteral("nivola://updater-progress"),
                                   [&](const QJsonValue&) { seen << QStringLiteral("other"); });

        // Both handlers of this name run in subscription order; the one for the other name must
        // add nothing.
        hub.emitEvent(QStringLiteral("nivola://tray-action"), QJsonObject{{"action", "show"}});
        QCOMPARE(seen, (QStringList{"first:show", "second"}));

        seen.clear();
        first.cancel();
        QVERIFY(!first.isActive());
        hub.emitEvent(QStringLiteral("nivola://tray-action"), QJsonObject{{"action", "quit"}});
        QCOMPARE(seen, QStringList{"second"});

        seen.clear();
        {
            // The move takes over the registration, so leaving this block destroys its only
            // handle, and that alone must unsubscribe.
            auto dropped = std::move(second);
        }
        hub.emitEvent(QStringLiteral("nivola://tray-action"), QJsonObject{});
        QVERIFY(seen.isEmpty());
    }

    void aHandlerMayCancelAnotherDuringDelivery()
    {
        EventHub hub;
        int laterRuns = 0;
        // Declared first because the earlier handler captures it by reference while it is still
        // empty; the handle is assigned below.
        nivola::client::Subscription later;
        auto earlier = hub.subscribe(QStringLiteral("e"), [&](const QJsonValue&) { later.cancel(); });
        later = hub.subscribe(QStringLiteral("e"), [&](const QJsonValue&) { ++laterRuns; });
        hub.emitEvent(QStringLiteral("e"), {});
        QCOMPARE(laterRuns, 0);
    }

    void eventsFromWorkerThreadsArriveOnTheGuiThread()
    {
        EventHub hub;
        QThread* deliveredOn = nullptr;
        auto subscription = hub.subscribe(QStringLiteral("nivola://updater-progress"),
                                          [&](const QJsonValue&) { deliveredOn = QThread::currentThread(); });
        auto* worker =
            QThread::create([&] { hub.emitEvent(QStringLiteral("nivola://updater-progress"), 1); });
        worker->start();
        // wait() runs no events here, so a delivery to this thread can only happen in
        // QTRY_COMPARE, after the worker is deleted.
        worker->wait();
        delete worker;
        QTRY_COMPARE(deliveredOn, QThread::currentThread());
    }

    // A handler that owns its own subscription (a run that keeps itself alive) must not make
    // the hub's destruction cancel into a half-destroyed hub.
    void aHandlerOwningItsSubscriptionDiesWithTheHub()
    {
        auto* hub = new EventHub;
        auto holder = std::make_shared<nivola::client::Subscription>();
        *holder = hub->subscribe(QStringLiteral("e"), [holder](const QJsonValue&) {});
        // From here on only the handler's captured copy keeps the subscription alive.
        holder.reset();
        delete hub;
    }

    void aHubGoneBeforeItsSubscriptionIsHarmless()
    {
        nivola::client::Subscription subscription;
        {
            EventHub hub;
            subscription = hub.subscribe(QStringLiteral("e"), [](const QJsonValue&) {});
        }
        subscription.cancel();
    }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
