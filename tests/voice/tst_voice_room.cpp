#include "client/voice/Room.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace nivola::test;
using nivola::voice::Room;

namespace {

const QString kVoiceKey = QStringLiteral("voice-test-key");
const QString kVoiceSecret = QStringLiteral("voice-test-secret-0123456789");
constexpr int kRate = 48000;

struct Account
{
    QString id;
    QString token;
};

bool pactl(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What a null sink's monitor heard lately: the peak and the pitch from zero crossings over the
// last half second.
class Listener
{
public:
    explicit Listener(const QString& sink)
    {
        m_process.start(QStringLiteral("pacat"),
                        {"--record", "-d", sink + ".monitor", "--format=s16le", "--rate=48000",
                         "--channels=1", "--raw", "--latency-msec=20"});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_bytes += m_process.readAllStandardOutput();
            const qsizetype keep = kRate; // one second of samples
            if (m_bytes.size() > keep * 2)
                m_bytes.remove(0, m_bytes.size() - keep * 2);
        });
    }
    ~Listener()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Peak over the last half second, 0 before any sound.
    int peak() const
    {
        const auto window = last();
        int peak = 0;
        for (qint16 s : window)
            peak = std::max(peak, std::abs(int(s)));
        return peak;
    }
    double pitch() const { return pitchOf(last()); }
    // The tone, steadily: every 100 ms of the last half second is loud and at its pitch, so the
    // onset or a passing burst of another sound does not count.
    bool hears(double hz) const
    {
        const auto window = last();
        if (window.isEmpty())
            return false;
        for (qsizetype start = 0; start < window.size(); start += kRate / 10) {
            const auto block = window.mid(start, kRate / 10);
            int peak = 0;
            for (qint16 s : block)
                peak = std::max(peak, std::abs(int(s)));
            if (peak < 1000 || std::abs(pitchOf(block) - hz) > 20)
                return false;
        }
        return true;
    }
    bool silent() const { return last().size() == kRate / 2 && peak() < 300; }

private:
    static double pitchOf(const QList<qint16>& samples)
    {
        int crossings = 0;
        for (qsizetype i = 1; i < samples.size(); ++i) {
            if ((samples[i - 1] < 0) != (samples[i] < 0))
                ++crossings;
        }
        return samples.isEmpty() ? 0 : crossings / 2.0 / (double(samples.size()) / kRate);
    }
    QList<qint16> last() const
    {
        const qsizetype samples = m_bytes.size() / 2;
        if (samples < kRate / 2)
            return {};
        QList<qint16> window(kRate / 2);
        std::memcpy(window.data(), m_bytes.constData() + (samples - kRate / 2) * 2, size_t(kRate / 2) * 2);
        return window;
    }
    QProcess m_process;
    QByteArray m_bytes;
};

// Plays a steady tone into a null sink, the way a microphone would hear it.
class Tone
{
public:
    Tone(const QString& sink, double hz)
    {
        m_process.start(QStringLiteral("pacat"), {"--playback", "-d", sink, "--format=s16le", "--rate=48000",
                                                  "--channels=1", "--raw", "--latency-msec=20"});
        m_process.waitForStarted();
        // A minute of it: pacat takes it in at the sound server's pace.
        QByteArray pcm(kRate * 60 * 2, Qt::Uninitialized);
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        for (int i = 0; i < kRate * 60; ++i)
            samples[i] = qint16(8000 * std::sin(2 * M_PI * hz * i / kRate));
        m_process.write(pcm);
    }
    ~Tone()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

// Two people in one voice room through the real media server and sound server: one speaks (a
// tone into their microphone device), the other hears it on their output device.
class TestVoiceRoom : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(pactl({"info"}), "no sound server: run through tests/run-headless");
        for (const char* sink : {"ayse_mic", "ayse_out", "mert_mic", "mert_out"}) {
            QVERIFY(pactl({"load-module", "module-null-sink", QStringLiteral("sink_name=") + sink,
                           "rate=48000", "channels=1"}));
        }

        m_sfu.setProgram(QStringLiteral(NIVOLA_SFU_PROGRAM));
        m_sfu.setArguments({"--port", "0", "--key", kVoiceKey, "--secret", kVoiceSecret, "--lifetime", "10m",
                            "--test-hooks"});
        m_sfu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sfu.start();
        QVERIFY(QTest::qWaitFor([this] { return m_sfu.canReadLine(); }, scaledTimeout(10000)));
        const QString line = QString::fromUtf8(m_sfu.readLine()).trimmed();
        QVERIFY2(line.startsWith("listening http://"), qPrintable(line));
        m_sfuOrigin = line.mid(QStringLiteral("listening ").size());
        const QString voiceUrl = QString(m_sfuOrigin).replace(0, 4, QStringLiteral("ws"));

        m_service = std::make_unique<DevService>(DevService::Options(
            ":memory:", true,
            {"--voice-url", voiceUrl, "--voice-key", kVoiceKey, "--voice-secret", kVoiceSecret}));
        QVERIFY(m_service->start());
        m_ayse = signIn("ayse");
        m_mert = signIn("mert");
        const QString serverId = get("/servers", m_ayse).array().first().toObject().value("id").toString();
        for (const QJsonValue& channel : get("/servers/" + serverId + "/channels", m_ayse).array()) {
            if (channel["type"] == QLatin1String("voice") && m_voiceChannel.isEmpty())
                m_voiceChannel = channel["id"].toString();
        }
        QVERIFY(!m_voiceChannel.isEmpty());
    }

    void cleanupTestCase()
    {
        m_service.reset();
        m_sfu.kill();
        m_sfu.waitForFinished();
    }

    // Heard, silenced by a mute, heard again after the signalling dropped and resumed, and gone
    // from the other's room after a leave.
    void toneIsHeard()
    {
        Room ayse;
        ayse.setDevices({"ayse_mic.monitor", "ayse_out"});
        Room mert;
        mert.setDevices({"mert_mic.monitor", "mert_out"});
        Listener mertHears("mert_out");
        join(ayse, m_ayse);
        join(mert, m_mert);
        QVERIFY(
            QTest::qWaitFor([&] { return ayse.state() == Room::State::Connected; }, scaledTimeout(15000)));
        QVERIFY(
            QTest::qWaitFor([&] { return mert.state() == Room::State::Connected; }, scaledTimeout(15000)));
        // The level of each packet travels with it, which the server's speaker detection reads.
        QVERIFY(ayse.media()->publisherSdp(true).contains("urn:ietf:params:rtp-hdrext:ssrc-audio-level"));
        QVERIFY(ayse.media()->publisherSdp(false).contains("urn:ietf:params:rtp-hdrext:ssrc-audio-level"));

        QVERIFY(QTest::qWaitFor([&] { return hasAudioFrom(mert, m_ayse.id); }, scaledTimeout(15000)));

        // Bytes over the data channel, with the sender as the server stamped it.
        QStringList received;
        connect(&mert, &Room::dataReceived, this,
                [&](const QString& from, const QString& topic, const QByteArray& payload) {
                    received << from + "/" + topic + "/" + QString::fromUtf8(payload);
                });
        const QString hello = QStringLiteral("héllo 👋");
        QVERIFY(QTest::qWaitFor([&] { return ayse.sendData(hello.toUtf8(), "chat"); }, scaledTimeout(10000)));
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, scaledTimeout(10000)));
        QCOMPARE(received, QStringList{m_ayse.id + "/chat/" + hello});
        // Nothing is played yet: what is heard next is the tone, not noise of the connection.
        QVERIFY(QTest::qWaitFor([&] { return mertHears.silent(); }, scaledTimeout(10000)));

        Tone tone("ayse_mic", 440);
        QVERIFY2(QTest::qWaitFor([&] { return mertHears.hears(440); }, scaledTimeout(15000)),
                 qPrintable(QString("peak %1, pitch %2").arg(mertHears.peak()).arg(mertHears.pitch())));
        QVERIFY(QTest::qWaitFor([&] { return speaking(mert, m_ayse.id); }, scaledTimeout(10000)));

        ayse.setMicrophoneMuted(true);
        QVERIFY(QTest::qWaitFor([&] { return mertHears.silent(); }, scaledTimeout(10000)));
        QVERIFY(QTest::qWaitFor([&] { return mutedFor(mert, m_ayse.id); }, scaledTimeout(10000)));
        ayse.setMicrophoneMuted(false);
        QVERIFY(QTest::qWaitFor([&] { return mertHears.hears(440); }, scaledTimeout(10000)));

        // The server drops the signalling connection as a network fault would: the room resumes
        // the same session instead of joining again.
        const auto dropped = http("POST", m_sfuOrigin + "/test/drop-signal?room=channel:" + m_voiceChannel +
                                              "&identity=" + m_ayse.id);
        QCOMPARE(dropped.status, 204);
        QVERIFY(
            QTest::qWaitFor([&] { return ayse.resumeCount() == 1 && ayse.state() == Room::State::Connected; },
                            scaledTimeout(15000)));
        QCOMPARE(ayse.rejoinCount(), 0);
        ayse.setMicrophoneMuted(true);
        QVERIFY(QTest::qWaitFor([&] { return mertHears.silent(); }, scaledTimeout(10000)));
        ayse.setMicrophoneMuted(false);
        QVERIFY(QTest::qWaitFor([&] { return mertHears.hears(440); }, scaledTimeout(10000)));

        ayse.leave();
        QCOMPARE(ayse.state(), Room::State::Disconnected);
        QVERIFY(QTest::qWaitFor([&] { return mert.participants().isEmpty(); }, scaledTimeout(10000)));
        QCOMPARE(mert.state(), Room::State::Connected);
        mert.leave();
    }

    // Sessions dropped in the middle of their negotiation, while the engine's threads are still
    // making and applying descriptions: nothing of theirs reaches the session once it is gone.
    void teardownWhileNegotiating()
    {
        nivola::voice::MediaSession::Options options;
        options.loopbackOnly = true;
        for (int round = 0; round < 5; ++round) {
            auto offerer = std::make_unique<nivola::voice::MediaSession>(options);
            offerer->addMicrophone();
            QString offer;
            connect(offerer.get(), &nivola::voice::MediaSession::publisherOffer, this,
                    [&offer](const QString& sdp) { offer = sdp; });
            offerer->negotiatePublisher();
            QVERIFY(QTest::qWaitFor([&] { return !offer.isEmpty(); }, scaledTimeout(10000)));
            auto answerer = std::make_unique<nivola::voice::MediaSession>(options);
            answerer->applySubscriberOffer(offer, 1);
            offerer->negotiatePublisher(true);
            answerer.reset();
            offerer.reset();
        }
        QVERIFY(postedEventsDelivered());
    }

private:
    void join(Room& room, const Account& account)
    {
        const auto joined = http("POST", m_service->api("/channels/" + m_voiceChannel + "/voice/join"), {},
                                 bearer(account.token));
        QCOMPARE(joined.status, 200);
        room.join(QUrl(joined.json()["url"].toString()), joined.json()["token"].toString());
    }
    static bool hasAudioFrom(const Room& room, const QString& identity)
    {
        for (const auto& p : room.participants()) {
            if (p.identity == identity)
                return p.hasAudio;
        }
        return false;
    }
    static bool speaking(const Room& room, const QString& identity)
    {
        for (const auto& p : room.participants()) {
            if (p.identity == identity)
                return p.speaking;
        }
        return false;
    }
    static bool mutedFor(const Room& room, const QString& identity)
    {
        for (const auto& p : room.participants()) {
            if (p.identity == identity)
                return p.microphoneMuted;
        }
        return false;
    }
    Account signIn(const QString& username)
    {
        const auto login = httpJson("POST", m_service->api("/auth/login"),
                                    {{"identifier", username}, {"password", "nivola-demo"}});
        const QJsonObject answer = login.json();
        return {answer.value("user").toObject().value("id").toString(),
                answer.value("accessToken").toString()};
    }
    QJsonDocument get(const QString& path, const Account& account)
    {
        return http("GET", m_service->api(path), {}, bearer(account.token)).document();
    }

    QProcess m_sfu;
    QString m_sfuOrigin;
    std::unique_ptr<DevService> m_service;
    Account m_ayse;
    Account m_mert;
    QString m_voiceChannel;
};

QTEST_GUILESS_MAIN(TestVoiceRoom)
#include "tst_voice_room.moc"
