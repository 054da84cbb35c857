#include "client/core/MemoryStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/StorageKeys.h"
#include "client/voice/FrameClock.h"
#include "client/voice/VoiceRecords.h"

#include <QTest>

using namespace nivola;
using namespace nivola::voice;
using client::storage_keys::kVoicePendingLeaves;
using client::storage_keys::kVoiceResume;
using nivola::voice::FrameClock;

namespace {

// A leave sender whose answers the test gives, one request at a time.
struct FakeService
{
    QList<VoiceRoomRef> sent;
    QList<std::function<void(int)>> waiting;
    PendingVoiceLeaves::Sender sender()
    {
        return [this](const VoiceRoomRef& room, std::function<void(int)> done) {
            sent.append(room);
            waiting.append(std::move(done));
        };
    }
    void answer(int status) { waiting.takeFirst()(status); }
};

const VoiceRoomRef kA{"channel", "a"};
const VoiceRoomRef kB{"conversation", "b"};
const VoiceRoomRef kC{"channel", "c"};

} // namespace

class TestVoiceRecords : public QObject
{
    Q_OBJECT
private slots:
    void resumeRecord_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("serverId");
        QTest::newRow("channel with server")
            << R"({"scope":"channel","roomId":"r","serverId":"s"})" << true << "channel"
            << "s";
        QTest::newRow("conversation, null server")
            << R"({"scope":"conversation","roomId":"r","serverId":null})" << true << "conversation"
            << "";
        QTest::newRow("blank server reads as none")
            << R"({"scope":"channel","roomId":"r","serverId":"  "})" << true << "channel"
            << "";
        QTest::newRow("server not a string")
            << R"({"scope":"channel","roomId":"r","serverId":7})" << true << "channel"
            << "";
        QTest::newRow("unknown scope") << R"({"scope":"dm","roomId":"r"})" << false << ""
                                       << "";
        QTest::newRow("blank room") << R"({"scope":"channel","roomId":" \t"})" << false << ""
                                    << "";
        QTest::newRow("room not a string") << R"({"scope":"channel","roomId":5})" << false << ""
                                           << "";
        QTest::newRow("not an object") << R"(["channel","r"])" << false << ""
                                       << "";
        QTest::newRow("unreadable") << "{scope" << false << ""
                                    << "";
    }

    void resumeRecord()
    {
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        QFETCH(QString, scope);
        QFETCH(QString, serverId);
        client::MemoryStorage storage;
        storage.setValue(kVoiceResume, stored);
        const auto record = readResumeRecord(&storage);
        QCOMPARE(record.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(record->room.scope, scope);
        QCOMPARE(record->room.roomId, QStringLiteral("r"));
        QCOMPARE(record->serverId, serverId);
        // What is written reads back the same; removing it leaves none.
        writeResumeRecord(&storage, *record);
        QCOMPARE(readResumeRecord(&storage), record);
        removeResumeRecord(&storage);
        QVERIFY(!storage.value(kVoiceResume).has_value());
    }

    // Reading keeps valid, unique entries; an empty list is stored by removing the key.
    void pendingListStorage()
    {
        client::MemoryStorage storage;
        storage.setValue(kVoicePendingLeaves, R"([{"scope":"channel","roomId":"a"},{"scope":"x","roomId":"q"},
            7,{"scope":"conversation","roomId":"b"},{"scope":"channel","roomId":"a"},{"scope":"channel","roomId":""}])");
        QCOMPARE(readPendingLeaves(&storage), (QList<VoiceRoomRef>{kA, kB}));
        storage.setValue(kVoicePendingLeaves, "not json");
        QCOMPARE(readPendingLeaves(&storage), QList<VoiceRoomRef>{});
        writePendingLeaves(&storage, {kA});
        QVERIFY(storage.value(kVoicePendingLeaves).has_value());
        writePendingLeaves(&storage, {});
        QVERIFY(!storage.value(kVoicePendingLeaves).has_value());
    }

    void flush_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QList<VoiceRoomRef>>("left");
        QTest::addColumn<int>("requests");
        // Answered or refused as a request: done, and the next one goes.
        QTest::newRow("204 done") << 204 << QList<VoiceRoomRef>{} << 2;
        QTest::newRow("404 dropped") << 404 << QList<VoiceRoomRef>{} << 2;
        // A server error or no answer: the entry stays and blocks the ones behind it.
        QTest::newRow("503 stays") << 503 << QList<VoiceRoomRef>{kA, kB} << 1;
        QTest::newRow("no answer stays") << 0 << QList<VoiceRoomRef>{kA, kB} << 1;
    }

    void flush()
    {
        QFETCH(int, firstStatus);
        QFETCH(QList<VoiceRoomRef>, left);
        QFETCH(int, requests);
        client::MemoryStorage storage;
        client::ManualScheduler scheduler;
        FakeService service;
        PendingVoiceLeaves leaves(&storage, &scheduler, service.sender());
        writePendingLeaves(&storage, {kA, kB});
        leaves.flush();
        QCOMPARE(service.sent, QList<VoiceRoomRef>{kA});
        service.answer(firstStatus);
        if (requests == 2) {
            QCOMPARE(service.sent, (QList<VoiceRoomRef>{kA, kB}));
            service.answer(204);
        }
        QCOMPARE(service.sent.size(), requests);
        QVERIFY(!leaves.flushing());
        QCOMPARE(readPendingLeaves(&storage), left);
    }

    // Queued while offline, sent once online; an addition schedules a flush after a short
    // delay, and one requested during a flush runs after it.
    void onlineAndSingleFlight()
    {
        client::MemoryStorage storage;
        client::ManualScheduler scheduler;
        FakeService service;
        PendingVoiceLeaves leaves(&storage, &scheduler, service.sender());

        leaves.setOnline(false);
        leaves.add(kA);
        leaves.add(kB);
        leaves.add(kA); // moved to the end
        QCOMPARE(readPendingLeaves(&storage), (QList<VoiceRoomRef>{kB, kA}));
        scheduler.advance(PendingVoiceLeaves::kScheduleDelayMs * 4);
        QVERIFY(service.sent.isEmpty());

        leaves.setOnline(true);
        QCOMPARE(service.sent, QList<VoiceRoomRef>{kB});
        // Another leave while the flush runs: kept behind the others, and one more flush asked for.
        leaves.add(kC);
        leaves.flush();
        QCOMPARE(service.sent.size(), 1);
        service.answer(204);
        service.answer(503); // kA stays; the flush stops
        QCOMPARE(service.sent, (QList<VoiceRoomRef>{kB, kA}));
        QCOMPARE(readPendingLeaves(&storage), (QList<VoiceRoomRef>{kA, kC}));
        QVERIFY(!leaves.flushing());

        // The follow-up flush comes after the delay, not before.
        scheduler.advance(PendingVoiceLeaves::kScheduleDelayMs - 1);
        QCOMPARE(service.sent.size(), 2);
        scheduler.advance(1);
        QCOMPARE(service.sent.size(), 3);
        service.answer(204);
        service.answer(204);
        QCOMPARE(service.sent, (QList<VoiceRoomRef>{kB, kA, kA, kC}));
        QVERIFY(!storage.value(kVoicePendingLeaves).has_value());
    }

    // A room queued again while its earlier leave is on its way owes a later session's leave:
    // the answer to the first does not take it off the list.
    void requeuedWhileItsLeaveIsSent()
    {
        client::MemoryStorage storage;
        client::ManualScheduler scheduler;
        FakeService service;
        PendingVoiceLeaves leaves(&storage, &scheduler, service.sender());
        leaves.add(kA);
        scheduler.advance(PendingVoiceLeaves::kScheduleDelayMs);
        QCOMPARE(service.sent, QList<VoiceRoomRef>{kA});
        leaves.add(kA);
        service.answer(204);
        QCOMPARE(readPendingLeaves(&storage), QList<VoiceRoomRef>{kA});
        QCOMPARE(service.sent, (QList<VoiceRoomRef>{kA, kA}));
        service.answer(204);
        QVERIFY(!storage.value(kVoicePendingLeaves).has_value());
        QVERIFY(!leaves.flushing());
    }

    void frameClockAfterAStall_data()
    {
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("immediateFrames");
        QTest::newRow("on time") << 0 << 0;
        QTest::newRow("two frames late") << 20 << 2;
        QTest::newRow("just short of starting over") << 40 << FrameClock::kMaxCatchUpFrames;
        QTest::newRow("a second late") << 1000 << 1;
        QTest::newRow("a minute late") << 60000 << 1;
    }

    // A self-paced audio thread that was held up makes up a few frames at most, then keeps its
    // beat from now: no burst of every frame it missed.
    void frameClockAfterAStall()
    {
        QFETCH(int, stallMs);
        QFETCH(int, immediateFrames);
        using namespace std::chrono;
        const FrameClock::Clock::time_point start{};
        FrameClock clock(start);
        // Ten frames on time, then the stall.
        auto now = start;
        for (int i = 0; i < 10; ++i)
            now = clock.next(now);
        now += milliseconds(stallMs);
        int immediate = 0;
        FrameClock::Clock::time_point due = clock.next(now);
        while (due <= now && immediate < 10000) {
            ++immediate;
            due = clock.next(now);
        }
        QCOMPARE(immediate, immediateFrames);
        QVERIFY(due - now <= FrameClock::kFrame);
    }
};

QTEST_GUILESS_MAIN(TestVoiceRecords)
#include "tst_voice_records.moc"
