/*
 * Drives StartupUpdateFlow to idle, download or error with a fake host and a hand-moved clock, so
 * a test decides when an answer comes and when time passes. start() leads the flow to call the
 * host's invoke() for the check, which stays suspended until release() stores a reply and signals
 * it; an install call is answered at once from installReply. A test that needs another install
 * result therefore sets it before the release. Settings and localizer are built once and shared,
 * while host, scheduler and flow are new in each test.
 */
#include "client/core/HostBridge.h"
#include "client/core/MemoryStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/SettingsStore.h"
#include "client/shell/StartupUpdateFlow.h"
#include "tests/support/Waits.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <qcoro/qcorosignal.h>

using nivola::client::HostBridge;
using nivola::client::HostReply;
using nivola::client::Localizer;
using nivola::client::ManualScheduler;
using nivola::client::MemoryStorage;
using nivola::client::SettingsStore;
using nivola::client::StartupUpdateFlow;
using nivola::client::Subscription;

namespace {

// A present host whose update check answers only when the test releases it.
class GatedHost final : public QObject, public HostBridge
{
    Q_OBJECT
public:
    [[nodiscard]] bool isPresent() const override { return true; }

    QCoro::Task<HostReply> invoke(QString name, QJsonObject) override
    {
        // Logged before any wait, so a check that still hangs already shows up in the list.
        invoked.append(name);
        if (name == QLatin1String("install_app_update")) {
            // An install never waits. With the default reply it fails, which is how the retry test
            // reaches the error phase.
            const HostReply reply = installReply;
            co_return reply;
        }
        // A signal is not kept for later listeners, so release() must come after the call has got
        // here. The reply is read only after waking up.
        co_await qCoro(this, &GatedHost::released);
        const HostReply reply = checkReply;
        co_return reply;
    }

    Subscription subscribe(const QString&, EventHandler handler) override
    {
        // One handler is held at a time. The cancel callback reaches back into this host, so the
        // host must outlive the subscription; the tests declare it before the flow, which is
        // destroyed first.
        progress = std::move(handler);
        return Subscription([this] { progress = nullptr; });
    }

    void release(HostReply reply)
    {
        // The reply must be in place before the signal, since the waiting invoke() copies it once
        // it resumes.
        checkReply = std::move(reply);
        emit released();
    }

    QStringList invoked;
    HostReply checkReply;
    HostReply installReply = HostReply::failure(QStringLiteral("Güncelleme indirilemedi veya kurulamadı."));
    EventHandler progress;

signals:
    void released();
};

HostReply offered()
{
    // The blanks around the notes are there to be trimmed: the skip test expects the detail
    // without them.
    return HostReply::success(QJsonObject{{"version", "0.1.9"},
                                          {"currentVersion", "0.1.8"},
                                          {"notes", "  Daha hızlı açılış.  "},
                                          {"pubDate", QJsonValue::Null}});
}

} // namespace

class TestStartupUpdate : public QObject
{
    Q_OBJECT

private:
    MemoryStorage m_storage;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Localizer> m_localizer;

private slots:
    void initTestCase()
    {
        // Stored before SettingsStore is built on it; the expected texts below are the English
        // ones.
        m_storage.setValue(QStringLiteral("nivola-settings"),
                           QStringLiteral(R"({"state":{"localePreference":"en"},"version":1})"));
        m_settings = std::make_unique<SettingsStore>(&m_storage);
        m_localizer = std::make_unique<Localizer>(m_settings.get(), nullptr);
    }

    // Skip hides the screen but does not stop the check: a release it finds still installs.
    void skipDuringTheCheckStillAppliesItsResult()
    {
        GatedHost host;
        host.installReply = HostReply::success(); // the process would restart now
        ManualScheduler scheduler;
        StartupUpdateFlow flow(host, *m_localizer, scheduler, nullptr);
        flow.start();
        QCOMPARE(flow.phase(), QStringLiteral("checking"));
        QCOMPARE(flow.detail(), QStringLiteral("Checking for a new release..."));
        QVERIFY(flow.canSkip());
        QVERIFY(!flow.canRetry());

        flow.skip();
        QCOMPARE(flow.phase(), QStringLiteral("idle"));
        host.release(offered());
        QTRY_COMPARE(host.invoked, QStringList({"check_for_app_update", "install_app_update"}));
        QCOMPARE(flow.phase(), QStringLiteral("downloading"));
        QCOMPARE(flow.version(), std::optional<QString>(QStringLiteral("0.1.9")));
        QCOMPARE(flow.detail(), QStringLiteral("Daha hızlı açılış."));
        QCOMPARE(flow.progress(), std::optional<double>(0.0));
    }

    // The safety timer ends a check that hangs; its late answer still counts.
    void safetyTimerEndsAHangingCheck()
    {
        GatedHost host;
        ManualScheduler scheduler;
        StartupUpdateFlow flow(host, *m_localizer, scheduler, nullptr);
        flow.start();
        // One millisecond short of the limit nothing may change; the single one after it hits the
        // limit exactly.
        scheduler.advance(StartupUpdateFlow::kSafetyTimeoutMs - 1);
        QCOMPARE(flow.phase(), QStringLiteral("checking"));
        // Must be registered before the clock moves, and the test fails if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("startup updater check exceeded safety timeout, skipping"));
        scheduler.advance(1);
        QCOMPARE(flow.phase(), QStringLiteral("idle"));
        host.release(HostReply::success(QJsonValue::Null));
        // The phase is idle already, so waiting for it would prove nothing; the late answer has to
        // be worked off first.
        QVERIFY(nivola::test::postedEventsDelivered());
        QCOMPARE(flow.phase(), QStringLiteral("idle"));
        QCOMPARE(host.invoked, QStringList({"check_for_app_update"}));
    }

    // Sends the finished event, then lets the whole safety time pass: the phase must stay and the
    // progress read 1.0.
    void safetyTimerLeavesAFoundUpdateAlone()
    {
        GatedHost host;
        host.installReply = HostReply::success(); // the process would restart now
        ManualScheduler scheduler;
        StartupUpdateFlow flow(host, *m_localizer, scheduler, nullptr);
        flow.start();
        host.release(offered());
        QTRY_COMPARE(host.invoked.size(), 2);
        QVERIFY(host.progress);
        host.progress(QJsonObject{{"kind", "finished"}, {"version", "0.1.9"}});
        scheduler.advance(StartupUpdateFlow::kSafetyTimeoutMs);
        QCOMPARE(flow.phase(), QStringLiteral("downloading"));
        QCOMPARE(flow.progress(), std::optional<double>(1.0));
    }

    // A failed check, its 12-second limit included, is silent.
    void failedCheckGoesIdleSilently()
    {
        GatedHost host;
        ManualScheduler scheduler;
        StartupUpdateFlow flow(host, *m_localizer, scheduler, nullptr);
        flow.start();
        host.release(HostReply::failure(QStringLiteral("Güncelleme kontrolü zaman aşımına uğradı.")));
        QTRY_COMPARE(flow.phase(), QStringLiteral("idle"));
        QCOMPARE(flow.detail(), QString());
        QVERIFY(!flow.canSkip() && !flow.canRetry());
    }

    // Retry is a new run: events of the old one no longer reach the screen.
    void retryStartsAFreshRun()
    {
        GatedHost host;
        ManualScheduler scheduler;
        StartupUpdateFlow flow(host, *m_localizer, scheduler, nullptr);
        flow.start();
        host.release(offered());
        QTRY_COMPARE(flow.phase(), QStringLiteral("error"));
        // The localizer's text is shown, not the message that came with the host's failure.
        QCOMPARE(flow.detail(),
                 QStringLiteral("There was a problem downloading the update. Please try again."));
        QVERIFY(flow.canRetry() && flow.canSkip());
        flow.retry();
        QCOMPARE(flow.phase(), QStringLiteral("checking"));
        QCOMPARE(flow.version(), std::nullopt);
        // A success holding null means there is no release, so the second run ends idle.
        host.release(HostReply::success(QJsonValue::Null));
        QTRY_COMPARE(flow.phase(), QStringLiteral("idle"));
    }
};

QTEST_GUILESS_MAIN(TestStartupUpdate)
#include "tst_startup_update.moc"
