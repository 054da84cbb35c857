/*
 * Drives an ApiClient against a local DevService and checks what becomes of the session when a
 * token expires, is rejected or cannot be renewed. A typical test puts tokens into a Fixture's
 * credential store, sends one or more requests, then compares the results with counters read back
 * from the service and with the stops, restarts and reloads recorded on the client side. The
 * service and the one registered account live as long as the test object, while each Fixture
 * starts with empty storage. Logging in and minting tokens also reach the service, so tests that
 * check counters reset them after that setup and before the request under test.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/StorageKeys.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/RealtimeControl.h"
#include "client/core/api/TokenExpiry.h"
#include "client/core/session/SessionStore.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Stands in for the realtime connection and only counts calls, so a test can tell a session that
// ended (stops) from one that was renewed (restarts).
class RecordingRealtime final : public RealtimeControl
{
public:
    QCoro::Task<> restartSignalR() override
    {
        ++restarts;
        // Makes this function a coroutine; without it the body would have to build and return a
        // Task itself.
        co_return;
    }
    void stopSignalR() override { ++stops; }
    int restarts = 0;
    int stops = 0;
};

// Builds a three-part token around any payload, valid JSON or not. The last part is fixed text
// rather than a signature over the first two, so the token suits expiry parsing and requests that
// the service is expected to reject.
QString jwtWithPayload(const QByteArray& payload)
{
    const auto encode = [](const QByteArray& data) {
        // JWT parts use the URL-safe alphabet without '=' padding, which plain toBase64() would
        // not give.
        return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"HS256"})") + '.' + encode(payload) + ".c2ln");
}

// One client against the local service, with its own keyring entries.
struct Fixture
{
    // The random suffix gives each Fixture its own service name, so tokens left by one test or an
    // earlier run are not found by the next. One origin serves as both arguments of ClientConfig.
    explicit Fixture(DevService& service)
        : credentials(QStringLiteral("com.brennic.nivola.test.") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces)),
          session(&credentials, &local, &sessionStorage, nullptr),
          api(ClientConfig(service.origin(), service.origin()), credentials, session, realtime, scheduler,
              [this] { ++reloads; })
    {}

    // The order of these members matters: session takes pointers to the stores above it, and api
    // takes references to the members before it and a callback that raises reloads. With api last,
    // it is built after everything it uses and destroyed before it.
    MemoryStorage local;
    MemoryStorage sessionStorage;
    SecretServiceCredentialStore credentials;
    SessionStore session;
    RecordingRealtime realtime;
    SystemScheduler scheduler;
    int reloads = 0;
    ApiClient api;
};

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests. If a check fails here Qt Test skips them, so they can rely on a
    // running service and a filled m_userId.
    void initTestCase()
    {
        QVERIFY(m_service.start());
        const auto answer =
            registerAccount(m_service, QStringLiteral("dana"), QStringLiteral("correct horse"));
        QCOMPARE(answer.status, 200);
        m_userId = answer.json().value("user").toObject().value("id").toString();
        m_refreshToken = answer.json().value("refreshToken").toString();
    }

    void expiryTest_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("expiring");
        // Must equal the time passed in expiryTest, where the window is 60 s: an expiry at now +
        // 30 falls inside it, one at now + 120 does not.
        const qint64 now = 1'800'000'000;
        // Zero is a real expiry long ago and must not be mistaken for a missing one.
        QTest::newRow("long past") << jwtWithPayload("{\"exp\":0}") << true;
        QTest::newRow("in 30 s") << jwtWithPayload("{\"exp\":" + QByteArray::number(now + 30) + "}") << true;
        QTest::newRow("in 2 min") << jwtWithPayload("{\"exp\":" + QByteArray::number(now + 120) + "}")
                                  << false;
        QTest::newRow("no exp") << jwtWithPayload("{\"sub\":\"x\"}") << false;
        // Read as a number this would be now + 30 and count as expiring; the expected false shows
        // that only a JSON number is accepted.
        QTest::newRow("exp as text") << jwtWithPayload("{\"exp\":\"1800000030\"}") << false;
        QTest::newRow("not json") << jwtWithPayload("nope") << false;
        // Tokens that cannot be parsed count as not expiring, so they give no reason to renew
        // ahead of a request.
        QTest::newRow("one segment") << "abc" << false;
        QTest::newRow("bad base64") << "a.!!!.c" << false;
        QTest::newRow("empty") << "" << false;
    }
    void expiryTest()
    {
        QFETCH(QString, token);
        QTEST(tokenExpiresWithin(token, 60, 1'800'000'000), "expiring");
    }

    // Ten requests that find the access token about to expire share one renewal, and all of
    // them go out with the renewed token.
    void concurrentRequestsShareOneRenewal()
    {
        Fixture f(m_service);
        const auto login = httpJson("POST", m_service.api("/auth/login"),
                                    {{"identifier", "dana"}, {"password", "correct horse"}});
        // Still valid for 30 s, so the renewal has to come from the client reading the expiry, not
        // from a 401.
        const QString expiring = mint(30);
        await(f.credentials.writeToken(QString(storage_keys::kAccessToken), expiring));
        // The refresh token comes from a real login because mint() returns only an access token.
        await(f.credentials.writeToken(QString(storage_keys::kRefreshToken),
                                       login.json().value("refreshToken").toString()));
        resetCounters();

        // The requests are all started before the first is awaited. Awaiting inside the first loop
        // would run them one after another, and the sharing of a renewal would go untested.
        std::vector<QCoro::Task<ApiResult>> tasks;
        for (int i = 0; i < 10; ++i)
            tasks.push_back(f.api.get(QStringLiteral("/users/me")));
        for (auto& task : tasks) {
            // A Task can be moved but not copied, hence the reference in the loop and the move
            // here.
            const ApiResult result = await(std::move(task));
            QVERIFY2(result.ok, qPrintable(QString::number(result.error.status) + " " + result.error.code()));
            QCOMPARE(result.value.toObject().value("username").toString(), QStringLiteral("dana"));
        }
        // The local variable hides the method of the same name, so the call needs this->.
        const QJsonObject counters = this->counters();
        QCOMPARE(counters.value("POST /api/auth/refresh").toInt(), 1);
        QCOMPARE(counters.value("AUTH session").toInt(), 10);
        QCOMPARE(counters.value("AUTH sessionless").toInt(), 0);
        QVERIFY(*await(f.credentials.readToken(QString(storage_keys::kAccessToken))) != expiring);
        QVERIFY(f.session.isAuthenticated());
        QCOMPARE(f.reloads, 0);
    }

    // Without a refresh token an expiring access token is not used; the 401 that follows ends
    // the session.
    void expiringTokenWithoutRefreshTokenEndsTheSession()
    {
        Fixture f(m_service);
        await(f.credentials.writeToken(QString(storage_keys::kAccessToken), mint(30)));
        f.local.setValue(QString(storage_keys::kUser), QStringLiteral("{\"id\":\"x\"}"));
        // Filled, like the user entry above, so that the checks at the end show both storages
        // being cleared.
        f.sessionStorage.setValue(QString(storage_keys::kVoiceResume), QStringLiteral("{}"));
        resetCounters();

        const ApiResult result = await(f.api.get(QStringLiteral("/users/me")));
        QVERIFY(!result.ok);
        QVERIFY(result.error.sessionEnded);
        // The request did reach the service, but without a token.
        QCOMPARE(counters().value("AUTH missing").toInt(), 1);
        QCOMPARE(counters().value("POST /api/auth/refresh").toInt(), 0);
        // Polls the event loop, so the reload may arrive after the result has been delivered.
        QTRY_COMPARE(f.reloads, 1);
        QCOMPARE(f.realtime.stops, 1);
        QVERIFY(!await(f.credentials.readToken(QString(storage_keys::kAccessToken))));
        QVERIFY(!f.local.value(QString(storage_keys::kUser)));
        QVERIFY(!f.sessionStorage.value(QString(storage_keys::kVoiceResume)));
    }

    // A token without a readable expiry is sent as it is; the 401 it earns renews once and the
    // request is retried with the new token.
    void aRejectedTokenIsRenewedOnceAndRetried()
    {
        Fixture f(m_service);
        const auto login = httpJson("POST", m_service.api("/auth/login"),
                                    {{"identifier", "dana"}, {"password", "correct horse"}});
        await(
            f.credentials.writeToken(QString(storage_keys::kAccessToken), jwtWithPayload("{\"sub\":\"x\"}")));
        await(f.credentials.writeToken(QString(storage_keys::kRefreshToken),
                                       login.json().value("refreshToken").toString()));
        resetCounters();
        const ApiResult result = await(f.api.get(QStringLiteral("/users/me")));
        QVERIFY(result.ok);
        QCOMPARE(counters().value("AUTH invalid").toInt(), 1);
        QCOMPARE(counters().value("POST /api/auth/refresh").toInt(), 1);
        // Renewing after a rejection also restarts the realtime connection, once for the one
        // renewal.
        QCOMPARE(f.realtime.restarts, 1);
        QCOMPARE(f.reloads, 0);
    }

    // A renewal answer without a token pair is a failed renewal, never a crash or a half session.
    void renewalWithoutTokensEndsTheSession()
    {
        Fixture f(m_service);
        const auto login = httpJson("POST", m_service.api("/auth/login"),
                                    {{"identifier", "dana"}, {"password", "correct horse"}});
        await(f.credentials.writeToken(QString(storage_keys::kAccessToken), mint(30)));
        await(f.credentials.writeToken(QString(storage_keys::kRefreshToken),
                                       login.json().value("refreshToken").toString()));
        // The answer has status 200 and a user but no tokens, so the renewal can only fail on the
        // content of the body, not on its status.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "POST"},
                  {"path", "/api/auth/refresh"},
                  {"status", 200},
                  {"count", 2},
                  {"body", QJsonObject{{"user", QJsonObject{{"id", m_userId}}}}}});
        const ApiResult result = await(f.api.get(QStringLiteral("/users/me")));
        QVERIFY(!result.ok);
        QVERIFY(result.error.sessionEnded);
        QTRY_COMPARE(f.reloads, 1);
        QVERIFY(!f.session.isAuthenticated());
    }

    // A 401 from the refresh endpoint itself goes back to the caller as an ordinary error.
    // Renewing in response would call the same endpoint again.
    void unauthorizedRefreshIsNeverRenewed()
    {
        Fixture f(m_service);
        // With 900 s left there is no need to renew beforehand, and the stored refresh token means
        // a renewal would be possible if the client tried one.
        await(f.credentials.writeToken(QString(storage_keys::kAccessToken), mint(900)));
        await(
            f.credentials.writeToken(QString(storage_keys::kRefreshToken), QStringLiteral("valid-looking")));
        resetCounters();
        const ApiResult result =
            await(f.api.post(QStringLiteral("/auth/refresh"), QJsonObject{{"token", "not-a-refresh-token"}}));
        QVERIFY(!result.ok);
        QCOMPARE(result.error.status, 401);
        QVERIFY(!result.error.sessionEnded);
        // This one is the test's own post; an attempted renewal would make it 2.
        QCOMPARE(counters().value("POST /api/auth/refresh").toInt(), 1);
        QCOMPARE(f.reloads, 0);
    }

    // The rows share the same status and error code, so the message text alone decides whether the
    // session ends.
    void forbiddenAnswers_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("endsSession");
        QTest::newRow("platform-wide") << "This account is restricted platform-wide." << true;
        QTest::newRow("Turkish platform lock") << "Hesap platform genelinde kısıtlandı." << true;
        QTest::newRow("ordinary") << "You may not." << false;
    }
    void forbiddenAnswers()
    {
        QFETCH(QString, message);
        QFETCH(bool, endsSession);
        Fixture f(m_service);
        await(f.credentials.writeToken(QString(storage_keys::kAccessToken), mint(900)));
        f.local.setValue(QString(storage_keys::kUser), QStringLiteral("{\"id\":\"x\"}"));
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "GET"},
                  {"path", "/api/users/me"},
                  {"status", 403},
                  {"body", QJsonObject{{"code", "messages.operation_forbidden"}, {"message", message}}}});

        const ApiResult result = await(f.api.get(QStringLiteral("/users/me")));
        QVERIFY(!result.ok);
        QCOMPARE(result.error.status, 403);
        QCOMPARE(result.error.code(), QStringLiteral("messages.operation_forbidden"));
        // Compared at once rather than polled: for a 403 the session must already have ended when
        // the result arrives.
        QCOMPARE(f.reloads, endsSession ? 1 : 0);
        QCOMPARE(f.realtime.stops, endsSession ? 1 : 0);
        // The stored user survives exactly when the session does: the "ordinary" row expects true,
        // the two platform rows false.
        QCOMPARE(f.local.value(QString(storage_keys::kUser)).has_value(), !endsSession);
    }

    // Starting a service and stopping it again yields a well-formed local origin where nothing
    // listens any more, so the request fails without an HTTP status.
    void transportFailureIsNoAnswer()
    {
        DevService gone;
        QVERIFY(gone.start());
        const QString origin = gone.origin();
        gone.stop();
        MemoryStorage local, sessionStorage;
        SecretServiceCredentialStore credentials(QStringLiteral("com.brennic.nivola.test.gone"));
        SessionStore session(&credentials, &local, &sessionStorage, nullptr);
        RecordingRealtime realtime;
        SystemScheduler scheduler;
        ApiClient api(ClientConfig(origin, origin), credentials, session, realtime, scheduler, [] {});
        const ApiResult result = await(api.get(QStringLiteral("/legal/catalog")));
        QVERIFY(!result.ok);
        QVERIFY(result.error.noAnswer);
    }

private:
    // Asks the service for an access token of the registered account that lives for ttlSeconds. It
    // needs m_userId, and gives an empty string if the answer has no accessToken.
    QString mint(int ttlSeconds)
    {
        return httpJson("POST", m_service.url("/__test/tokens"),
                        {{"userId", m_userId}, {"ttlSeconds", ttlSeconds}})
            .json()
            .value("accessToken")
            .toString();
    }
    void resetCounters() { http("DELETE", m_service.url("/__test/counters")); }
    // Each call fetches the current counts. A key that is absent reads as 0 through toInt(), so
    // checks for zero also hold for events that were not counted.
    QJsonObject counters() { return http("GET", m_service.url("/__test/counters")).json(); }

    DevService m_service;
    QString m_userId;
    QString m_refreshToken;
};

// Runs with a QCoreApplication: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
