/*
 * Drives the app updater's check and install calls against a running development service, whose
 * offered release and faults are set through its test endpoints. settings() points the updater at
 * that service with its public key and puts a recording installer in place of the package tool. An
 * install goes from the manifest through the download and signature check to that installer, while
 * progress events pass through the event hub into a list the tests compare. init() resets the
 * faults, offer, installer and list before each test and data row, so none depends on the one
 * before.
 */
#include "host/AppUpdater.h"
#include "host/EventHub.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using nivola::client::HostReply;
using nivola::host::EventHub;
using nivola::host::PackageInstaller;
using nivola::host::PackageKind;
using nivola::host::UpdaterSettings;
using nivola::test::await;
using nivola::test::DevService;
using nivola::test::http;
using nivola::test::httpJson;

namespace {

// Stands in for the package tool: keeps what it was given and answers as told.
class RecordingInstaller final : public PackageInstaller
{
public:
    QCoro::Task<std::optional<QString>> install(QByteArray package, PackageKind kind,
                                                QString version) override
    {
        // Counts each call, including those that answer with a failure, so a test can tell "not
        // reached" from "reached and refused".
        ++calls;
        received = package;
        receivedKind = kind;
        receivedVersion = version;
        const std::optional<QString> answer = failure; // co_return would move the member away
        co_return answer;
    }
    int calls = 0;
    QByteArray received;
    // Starts as Rpm while settings() asks for Deb, so finding Deb here proves that the kind was
    // passed on.
    PackageKind receivedKind = PackageKind::Rpm;
    QString receivedVersion;
    // Empty means the installation succeeds; a text is the reason for failure and is expected in
    // the updater's log line.
    std::optional<QString> failure;
};

// The shape shared by "finished" and "error": the number fields are present but null. Tests
// compare whole objects, so a field left out would not match.
QJsonObject nullProgress(const char* kind)
{
    return QJsonObject{{"kind", kind},
                       {"version", "0.1.9"},
                       {"contentLength", QJsonValue::Null},
                       {"chunkLength", QJsonValue::Null},
                       {"downloadedBytes", QJsonValue::Null}};
}

} // namespace

class TestAppUpdater : public QObject
{
    Q_OBJECT

private:
    DevService m_service;
    QByteArray m_publicKey;
    QByteArray m_package;
    RecordingInstaller m_installer;
    EventHub m_events;
    QList<QJsonObject> m_progress;
    // Declared last and so destroyed first, before the hub it belongs to and the list its callback
    // fills.
    nivola::client::Subscription m_subscription;

    // Returns a fresh copy each time, so a test can change the key or the time limit without
    // affecting others. It reads the service's address and m_publicKey, so initTestCase() must
    // have run.
    UpdaterSettings settings() const
    {
        UpdaterSettings settings;
        settings.endpoint = m_service.url(QStringLiteral("/downloads/desktop/latest.json"));
        settings.publicKey = m_publicKey;
        // The version that the offers are measured against: 0.1.9 counts as newer, while 0.1.8 and
        // below do not.
        settings.currentVersion = QStringLiteral("0.1.8");
        settings.packageKind = PackageKind::Deb;
        // Points at the fixture's own installer, so calls are recorded where the tests look. The
        // cast is needed because members are const inside a const method.
        settings.installer = const_cast<RecordingInstaller*>(&m_installer);
        return settings;
    }

    // Sets what the service offers from now on. init() calls it with the defaults, and a test that
    // needs another mode or version calls it again.
    void offer(const QString& mode, const QString& version = QStringLiteral("0.1.9"))
    {
        QCOMPARE(
            httpJson("POST", m_service.url("/__test/updates"), {{"mode", mode}, {"version", version}}).status,
            204);
    }

    // Runs an install to its end and flushes the hub before returning, so callers can check
    // m_progress at once. It reports through qFail() because QFAIL holds a plain return, which
    // does not compile in a function that returns a reply.
    HostReply install(const UpdaterSettings& settings)
    {
        HostReply reply = await(nivola::host::installAppUpdate(settings, m_events));
        // Events from other threads arrive through the hub's queue; every one posted before the
        // answer has been delivered by now, so a test may also expect none.
        if (!nivola::test::postedEventsDelivered())
            QTest::qFail("the events posted before the answer were not delivered", __FILE__, __LINE__);
        return reply;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        const auto key = http("GET", m_service.url("/__test/updates/public-key"));
        QCOMPARE(key.status, 200);
        m_publicKey = key.json().value("publicKey").toString().toLatin1();
        QVERIFY(!m_publicKey.isEmpty());
        // Subscribed once for the whole run. The callback appends to m_progress, which init()
        // empties, so there is no need to subscribe again for each test.
        m_subscription =
            m_events.subscribe(QStringLiteral("nivola://updater-progress"),
                               [this](const QJsonValue& payload) { m_progress.append(payload.toObject()); });
    }

    // QtTest calls this before each test function and before each of its data rows.
    void init()
    {
        // Faults go first: one left on the package path would otherwise break the download below.
        httpJson("DELETE", m_service.url("/__test/faults"), {});
        offer(QStringLiteral("release"));
        // Fetched while the plain release is offered, so m_package holds the untouched bytes that
        // the installer should receive.
        const auto package = http("GET", m_service.url("/downloads/desktop/nivola_amd64.deb"));
        QCOMPARE(package.status, 200);
        m_package = package.body;
        // Assigns in place, so the installer's address stays the same while its record and failure
        // text are cleared.
        m_installer = RecordingInstaller();
        m_progress.clear();
    }

    // Pins the real default, because lookupTimeLimit() replaces it with a much shorter one.
    void lookupLimitIsTwelveSeconds() { QCOMPARE(UpdaterSettings().lookupLimit, std::chrono::seconds(12)); }

    void check_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer release") << "release"
                                       << "0.1.9" << true;
        QTest::newRow("204") << "noContent"
                             << "0.1.9" << false;
        QTest::newRow("same version") << "release"
                                      << "0.1.8" << false;
        QTest::newRow("older version") << "release"
                                       << "0.1.7" << false;
        // A pre-release ranks below its release, so 0.1.8-beta.2 is older than the running 0.1.8
        // and is not offered.
        QTest::newRow("pre-release of the running version") << "release"
                                                            << "0.1.8-beta.2" << false;
    }

    void check()
    {
        QFETCH(QString, mode);
        QFETCH(QString, version);
        QFETCH(bool, offered);
        offer(mode, version);
        const HostReply reply = await(nivola::host::checkForAppUpdate(settings()));
        QVERIFY2(reply.isOk(), qPrintable(reply.error()));
        // Having nothing to offer is a success with a null value, not an error.
        if (!offered) {
            QVERIFY(reply.value().isNull());
            return;
        }
        const QJsonObject info = reply.value().toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing all of them
        // also catches a field too many.
        QCOMPARE(info.keys(), QStringList({"currentVersion", "notes", "pubDate", "version"}));
        QCOMPARE(info.value("version").toString(), QStringLiteral("0.1.9"));
        QCOMPARE(info.value("currentVersion").toString(), QStringLiteral("0.1.8"));
        QCOMPARE(info.value("notes").toString(), QStringLiteral("Daha hızlı açılış ve hata düzeltmeleri."));
        // The text is compared literally, including the hour without a leading zero and the offset
        // with seconds.
        QCOMPARE(info.value("pubDate").toString(), QStringLiteral("2026-12-01 9:30:00.0 +00:00:00"));
    }

    void checkFailures_data()
    {
        // 0 injects no fault, so the manifest is served as usual and the failure has to come from
        // the key.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("publicKey"); // empty: the service's
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("error");
        QTest::newRow("server error") << 500 << ""
                                      << "^updater check failed: .*500"
                                      << "Güncelleme kontrolü yapılamadı.";
        QTest::newRow("no such manifest") << 404 << ""
                                          << "^updater check failed: "
                                          << "Güncelleme kontrolü yapılamadı.";
        // "-" stands for no key at all, as an empty cell already means the service's own key.
        QTest::newRow("key not configured") << 0 << "-"
                                            << "^updater configuration invalid: "
                                            << "Updater yapılandırması okunamadı.";
    }

    void checkFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, publicKey);
        QFETCH(QString, logLine);
        QFETCH(QString, error);
        if (status)
            QCOMPARE(httpJson("POST", m_service.url("/__test/faults"),
                              {{"path", "/downloads/desktop/latest.json"}, {"status", status}})
                         .status,
                     204);
        UpdaterSettings updater = settings();
        if (publicKey == QLatin1String("-"))
            updater.publicKey.clear();
        // Must come before the call. QtTest also fails the test if the announced warning does not
        // appear, so this checks the log line as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logLine));
        const HostReply reply = await(nivola::host::checkForAppUpdate(updater));
        QVERIFY(!reply.isOk());
        // A 500 and a 404 give the user the same text; the details go only to the log.
        QCOMPARE(reply.error(), error);
    }

    // A manifest that does not answer in time fails both commands with their own texts.
    void lookupTimeLimit()
    {
        UpdaterSettings updater = settings();
        // The limit of 300 ms lies far below the 3000 ms delay set next, so the updater has to
        // give up before the answer comes.
        updater.lookupLimit = std::chrono::milliseconds(300);
        // The count of 2 covers both lookups in this test, one by the check and one by the
        // install.
        QCOMPARE(httpJson("POST", m_service.url("/__test/faults"),
                          {{"path", "/downloads/desktop/latest.json"}, {"delayMs", 3000}, {"count", 2}})
                     .status,
                 204);
        QElapsedTimer clock;
        clock.start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^updater check timed out: "));
        const HostReply check = await(nivola::host::checkForAppUpdate(updater));
        QCOMPARE(check.error(), QStringLiteral("Güncelleme kontrolü zaman aşımına uğradı."));
        // 2500 ms lies between the limit of 300 and the delay of 3000: slow machines have room,
        // yet waiting for the late answer would fail.
        QVERIFY2(clock.elapsed() < 2500, "the limit ends the wait, not the late answer");

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^updater install lookup timed out: "));
        const HostReply installing = install(updater);
        QCOMPARE(installing.error(), QStringLiteral("Güncelleme bilgisi alınırken zaman aşımı oluştu."));
        // The install stopped at the lookup, so there was neither a package for the installer nor
        // a progress event.
        QCOMPARE(m_installer.calls, 0);
        QVERIFY(m_progress.isEmpty());
    }

    void installWithKnownLength()
    {
        const HostReply reply = install(settings());
        QVERIFY2(reply.isOk(), qPrintable(reply.error()));
        QCOMPARE(m_installer.calls, 1);
        QCOMPARE(m_installer.received, m_package);
        QCOMPARE(m_installer.receivedVersion, QStringLiteral("0.1.9"));
        QCOMPARE(m_installer.receivedKind, PackageKind::Deb);

        QTRY_VERIFY(!m_progress.isEmpty() &&
                    m_progress.constLast().value("kind") == QLatin1String("finished"));
        // At least "started", one "progress" and "finished".
        QVERIFY(m_progress.size() >= 3);
        // The whole event is compared: the size is known from the start, nothing is downloaded
        // yet, and there is no chunk to report.
        QCOMPARE(m_progress.first(), QJsonObject({{"kind", "started"},
                                                  {"version", "0.1.9"},
                                                  {"contentLength", double(m_package.size())},
                                                  {"chunkLength", QJsonValue::Null},
                                                  {"downloadedBytes", 0}}));
        QCOMPARE(m_progress.constLast(), nullProgress("finished"));
        double total = 0;
        // Leaves out the first and last events, which are "started" and "finished". Chunks of 4
        // and 6 bytes must report 4 and then 10 as downloaded, and the sum must equal the package
        // size.
        for (qsizetype i = 1; i + 1 < m_progress.size(); ++i) {
            const QJsonObject& event = m_progress.at(i);
            QCOMPARE(event.value("kind").toString(), QStringLiteral("progress"));
            QCOMPARE(event.value("contentLength").toDouble(), double(m_package.size()));
            QVERIFY(event.value("chunkLength").toDouble() > 0);
            total += event.value("chunkLength").toDouble();
            QCOMPARE(event.value("downloadedBytes").toDouble(), total);
        }
        QCOMPARE(total, double(m_package.size()));
    }

    // The package arrives in several pieces with no announced size: every number but the
    // running total stays null.
    void installWithoutContentLength()
    {
        // Replaces the offer made by init(). The bytes are expected to be the same, so m_package
        // still serves for comparison.
        offer(QStringLiteral("unknownLength"));
        const HostReply reply = install(settings());
        QVERIFY2(reply.isOk(), qPrintable(reply.error()));
        QCOMPARE(m_installer.received, m_package);

        QTRY_VERIFY(!m_progress.isEmpty() &&
                    m_progress.constLast().value("kind") == QLatin1String("finished"));
        // "started", two or more "progress" events and "finished" make at least four.
        QVERIFY2(m_progress.size() >= 4, "more than one progress event");
        QCOMPARE(m_progress.first().value("contentLength"), QJsonValue(QJsonValue::Null));
        QCOMPARE(m_progress.first().value("downloadedBytes").toDouble(), 0.0);
        // The last event is "finished", so the one before it is the final "progress" and must
        // carry the full size.
        const QJsonObject lastProgress = m_progress.at(m_progress.size() - 2);
        QCOMPARE(lastProgress.value("contentLength"), QJsonValue(QJsonValue::Null));
        QCOMPARE(lastProgress.value("downloadedBytes").toDouble(), double(m_package.size()));
        QCOMPARE(m_progress.constLast(), nullProgress("finished"));
    }

    void installFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("packageStatus");
        QTest::addColumn<QString>("installerFailure");
        QTest::addColumn<QString>("logLine");
        // The download itself succeeds here; the signature check rejects the package before the
        // installer is called.
        QTest::newRow("tampered package") << "tampered" << 0 << ""
                                          << "^updater download/install failed: signature";
        QTest::newRow("package download refused")
            << "release" << 503 << ""
            << "^updater download/install failed: Download request failed with status: 503";
        // The text is the installer's own answer, and the log line must repeat it.
        QTest::newRow("package tool failed") << "release" << 0 << "dpkg refused"
                                             << "^updater download/install failed: dpkg refused";
    }

    void installFailures()
    {
        QFETCH(QString, mode);
        QFETCH(int, packageStatus);
        QFETCH(QString, installerFailure);
        QFETCH(QString, logLine);
        offer(mode);
        if (packageStatus)
            QCOMPARE(httpJson("POST", m_service.url("/__test/faults"),
                              {{"path", "/downloads/desktop/nivola_amd64.deb"}, {"status", packageStatus}})
                         .status,
                     204);
        // Set after init() has replaced the installer and before install() runs; set any earlier,
        // it would be wiped.
        if (!installerFailure.isEmpty())
            m_installer.failure = installerFailure;

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logLine));
        const HostReply reply = install(settings());
        QCOMPARE(reply.error(), QStringLiteral("Güncelleme indirilemedi veya kurulamadı."));
        // Only the row where the package tool fails gets as far as the installer; a refused or
        // tampered package must not reach it.
        QCOMPARE(m_installer.calls, installerFailure.isEmpty() ? 0 : 1);
        QTRY_VERIFY(!m_progress.isEmpty() && m_progress.constLast().value("kind") == QLatin1String("error"));
        // A failed install closes with "error" in place of "finished", and with the same null
        // fields.
        QCOMPARE(m_progress.constLast(), nullProgress("error"));
    }

    void installWithoutNewerRelease_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("version");
        QTest::newRow("204") << "noContent"
                             << "0.1.9";
        // 0.0.1 is below the running 0.1.8. The install does its own version check, so it refuses
        // even when no check call came first.
        QTest::newRow("crafted older release") << "release"
                                               << "0.0.1";
    }

    void installWithoutNewerRelease()
    {
        QFETCH(QString, mode);
        QFETCH(QString, version);
        offer(mode, version);
        const HostReply reply = install(settings());
        QCOMPARE(reply.error(), QStringLiteral("Şu anda yeni bir güncelleme bulunamadı."));
        QCOMPARE(m_installer.calls, 0);
        // Not even "started" is sent: progress begins only once a newer release has been found.
        QVERIFY(m_progress.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_app_updater.moc"
