/*
 * Checks the development service from outside, over HTTP and, where exact bytes matter, over a raw
 * socket. One shared service is started first and alice is registered on it; tests that freeze the
 * clock, restart the service or need other start options run a DevService of their own. Qt Test
 * runs the slots in declaration order and state carries over on the shared service: profile rows
 * build on earlier rows, and the token test expects alice's default settings. Refusals are held to
 * one error shape by verifyErrorBody, while exchangeRaw sends framing that an ordinary HTTP client
 * would not produce.
 */
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace nivola::test;

namespace {

// Holds a refusal to one shape: status, code, a string message and a metadata object, which must
// be present even when it is empty. A failed check returns from this helper only, so the test is
// marked as failed but the caller carries on with its next line.
void verifyErrorBody(const HttpResult& result, int status, const QString& code)
{
    QCOMPARE(result.status, status);
    const QJsonObject body = result.json();
    QCOMPARE(body.value("code").toString(), code);
    QVERIFY(body.value("message").isString());
    QVERIFY(body.value("metadata").isObject());
}

// What came back over one raw connection: the answers' statuses and bodies in order, and whether
// the service closed the connection.
struct RawExchange
{
    QList<int> statuses;
    QList<QByteArray> bodies;
    bool closed = false;
};

// Sends `bytes` on a fresh connection and reads until `answers` answers came (and, with
// `untilClosed`, the connection closed), the connection closed, or a generous time passed. Only
// answers with a Content-Length are read.
RawExchange exchangeRaw(const DevService& service, const QByteArray& bytes, int answers, bool untilClosed)
{
    RawExchange exchange;
    QTcpSocket socket;
    const QUrl origin(service.origin());
    socket.connectToHost(origin.host(), quint16(origin.port()));
    if (!socket.waitForConnected(5000))
        return exchange;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&exchange] { exchange.closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&exchange] { exchange.closed = true; });
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        received += socket.readAll();
        // One read can hold part of an answer or several, so the buffer is drained in a loop and
        // the rest waits for the next readyRead. With the head ending at 100 and a length of 20,
        // an answer is complete once 124 bytes are there; those are cut off and the search starts
        // again at the front.
        for (qsizetype end = received.indexOf("\r\n\r\n"); end >= 0; end = received.indexOf("\r\n\r\n")) {
            const QList<QByteArray> lines = received.left(end).split('\n');
            qsizetype length = 0;
            // Splitting at the newline leaves a carriage return on the header lines, which
            // trimmed() takes off the number. The 15 is the length of "content-length:", matched
            // in lower case because header names ignore case.
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Nothing has been removed yet, so the same head is parsed again when more bytes
            // arrive.
            if (received.size() < end + 4 + length)
                return;
            exchange.statuses.append(lines.first().split(' ').value(1).toInt());
            exchange.bodies.append(received.mid(end + 4, length));
            received.remove(0, end + 4 + length);
        }
    });
    // The wait below spins the event loop, which is what runs the handlers above. After a timeout
    // the caller gets what has come so far, and its comparisons fail on that.
    socket.write(bytes);
    (void)QTest::qWaitFor(
        [&] { return exchange.closed || (exchange.statuses.size() >= answers && !untilClosed); }, 15000);
    return exchange;
}

} // namespace

class TestDevService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        const auto answer =
            registerAccount(m_service, QStringLiteral("alice"), QStringLiteral("correct horse"));
        QCOMPARE(answer.status, 200);
        m_token = answer.json().value("accessToken").toString();
        m_userId = answer.json().value("user").toObject().value("id").toString();
        // A UUID as text without braces: 32 hex digits and 4 hyphens.
        QCOMPARE(m_userId.size(), 36);
    }

    void errorsAlwaysCarryTheErrorBody_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown route")
            << QByteArray("GET") << "/api/nothing/here" << QByteArray() << 404 << "common.not_found";
        QTest::newRow("unknown outside api")
            << QByteArray("GET") << "/favicon.ico" << QByteArray() << 404 << "common.not_found";
        QTest::newRow("wrong method") << QByteArray("DELETE") << "/api/auth/login" << QByteArray() << 405
                                      << "common.method_not_allowed";
        QTest::newRow("malformed json") << QByteArray("POST") << "/api/auth/login"
                                        << QByteArray("{\"identifier\":") << 400 << "common.invalid_json";
        QTest::newRow("json array") << QByteArray("POST") << "/api/auth/login" << QByteArray("[1,2]") << 400
                                    << "common.invalid_json";
        // 2 << 20 is 2,097,152 letters in well-formed JSON, so the refusal has to come from the
        // size.
        QTest::newRow("oversized body")
            << QByteArray("POST") << "/api/auth/login"
            << ("{\"identifier\":\"" + QByteArray(2 << 20, 'a') + "\"}") << 413 << "common.payload_too_large";
        // Failed sign-ins are counted per account, so more rows like this one could pause alice's
        // later sign-ins on the shared service.
        QTest::newRow("wrong credentials are not 401")
            << QByteArray("POST") << "/api/auth/login"
            << QByteArray(R"({"identifier":"alice","password":"nope"})") << 400 << "auth.invalid_credentials";
    }
    void errorsAlwaysCarryTheErrorBody()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        verifyErrorBody(http(method, m_service.url(path), body), status, code);
    }

    void bearerAuthentication_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << "none" << 401;
        QTest::newRow("garbage") << "garbage" << 401;
        QTest::newRow("three dots of garbage") << "dots" << 401;
        QTest::newRow("tampered signature") << "tampered" << 401;
        QTest::newRow("unsigned alg none") << "none-alg" << 401;
        QTest::newRow("expired") << "expired" << 401;
        QTest::newRow("valid") << "valid" << 200;
    }
    void bearerAuthentication()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        Headers headers;
        // The kind "none" matches no branch and leaves the headers empty. The tampered token swaps
        // its last four characters for AAAA, or for BBBB where they already are AAAA, so it is
        // sure to differ from the real one.
        if (kind == "garbage")
            headers = bearer("not-a-token");
        else if (kind == "dots")
            headers = bearer("a.b.c");
        else if (kind == "tampered")
            headers = bearer(m_token.left(m_token.size() - 4) + (m_token.endsWith("AAAA") ? "BBBB" : "AAAA"));
        else if (kind == "none-alg") {
            // Keeps alice's genuine payload, with a header naming no algorithm before it and an
            // empty signature after it. JWT parts are base64url without padding, hence both
            // options.
            const QStringList parts = m_token.split('.');
            headers = bearer(QByteArray(R"({"alg":"none","typ":"JWT"})")
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                             "." + parts[1] + ".");
        } else if (kind == "expired") {
            // A lifetime of -5 seconds gives a token that the service issued itself but that has
            // already run out.
            const auto minted =
                httpJson("POST", m_service.url("/__test/tokens"), {{"userId", m_userId}, {"ttlSeconds", -5}});
            headers = bearer(minted.json().value("accessToken").toString());
        } else if (kind == "valid")
            headers = bearer(m_token);

        const auto answer = http("GET", m_service.api("/users/me"), {}, headers);
        if (status == 200) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.json().value("username").toString(), QStringLiteral("alice"));
            // Still the default here, because the profile row that turns it off belongs to a test
            // declared later.
            QCOMPARE(answer.json().value("allowDirectMessagesFromNonFriends").toBool(), true);
        } else {
            verifyErrorBody(answer, status, "auth.authentication_required");
        }
    }

    // A refresh token used a second time was copied: the whole session ends, not only that token.
    void reusingARotatedRefreshTokenEndsTheSession()
    {
        const QJsonObject credentials{{"identifier", "alice"}, {"password", "correct horse"}};
        // Two sign-ins give two sessions of the same account; the second one shows how far the
        // revocation reaches.
        const QJsonObject stolen = httpJson("POST", m_service.api("/auth/login"), credentials).json();
        const QJsonObject bystander = httpJson("POST", m_service.api("/auth/login"), credentials).json();
        const QString firstRefresh = stolen.value("refreshToken").toString();
        const auto renewed = httpJson("POST", m_service.api("/auth/refresh"), {{"token", firstRefresh}});
        QCOMPARE(renewed.status, 200);
        const QString latestRefresh = renewed.json().value("refreshToken").toString();
        const QString latestAccess = renewed.json().value("accessToken").toString();
        QCOMPARE(http("GET", m_service.api("/users/me"), {}, bearer(latestAccess)).status, 200);

        verifyErrorBody(httpJson("POST", m_service.api("/auth/refresh"), {{"token", firstRefresh}}), 401,
                        "auth.refresh_token_invalid");

        // latestRefresh has not been used before, so its refusal shows that the session itself has
        // ended.
        verifyErrorBody(httpJson("POST", m_service.api("/auth/refresh"), {{"token", latestRefresh}}), 401,
                        "auth.refresh_token_invalid");
        for (const QString& token : {latestAccess, stolen.value("accessToken").toString()})
            verifyErrorBody(http("GET", m_service.api("/users/me"), {}, bearer(token)), 401,
                            "auth.authentication_required");
        // The account's other sessions go on.
        QCOMPARE(
            http("GET", m_service.api("/users/me"), {}, bearer(bystander.value("accessToken").toString()))
                .status,
            200);
        QCOMPARE(
            httpJson("POST", m_service.api("/auth/refresh"), {{"token", bystander.value("refreshToken")}})
                .status,
            200);
    }

    void requestFraming_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("code");
        // Left without the blank line that ends a head, so a row can add a header first or close
        // it with one more line end.
        const QByteArray get = "GET /api/legal/catalog HTTP/1.1\r\nHost: service\r\n";
        // Both framings end at the same byte here, since the zero chunk with its two line ends is
        // exactly 5 bytes. The refusal therefore has to come from the two headers standing
        // together, not from a mismatch in length.
        const QByteArray smuggling = "POST /api/auth/login HTTP/1.1\r\nHost: service\r\nContent-Length: 5\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
        QTest::newRow("length and chunked") << smuggling << QList<int>{400} << "common.request_invalid";
        // Here the length of 3 does disagree with the 5 bytes of chunked body, and the headers
        // come in the other order and in unusual case.
        QTest::newRow("chunked and length, any spelling")
            << QByteArray(
                   "POST /api/auth/login HTTP/1.1\r\ntransfer-encoding: chunked\r\nCONTENT-LENGTH: 3\r\n"
                   "\r\n0\r\n\r\n")
            << QList<int>{400} << "common.request_invalid";
        QTest::newRow("length and chunked after a good request")
            << get + "\r\n" + smuggling << QList<int>{200, 400} << "common.request_invalid";
        QTest::newRow("head over 64 KiB") << get + "X-Filler: " + QByteArray(70 << 10, 'a') + "\r\n\r\n"
                                          << QList<int>{431} << "common.headers_too_large";
        // The blank line never comes, so the service has to refuse by the bytes received so far
        // instead of waiting for the end of the head.
        QTest::newRow("head that never ends")
            << get + "X-Filler: " + QByteArray(8 << 20, 'a') << QList<int>{431} << "common.headers_too_large";
        // What is fine stays fine.
        QTest::newRow("head just under the limit")
            << get + "X-Filler: " + QByteArray(60 << 10, 'a') + "\r\n\r\n"
            << QList<int>{200} << "";
        QTest::newRow("pipelined requests") << get + "\r\n" + get + "\r\n" + get + "\r\n"
                                            << QList<int>{200, 200, 200} << "";
        // If the two body bytes were left unread, they would run into the next request line and
        // the 200 would not come. The 404 is listed without a code because a code in this table
        // also demands that the connection closes.
        QTest::newRow("body then another request")
            << QByteArray("POST /api/nothing HTTP/1.1\r\nHost: service\r\nContent-Length: 2\r\n\r\n{}") +
                   get + "\r\n"
            << QList<int>{404, 200} << "";
    }
    void requestFraming()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, code);
        // A row with a code expects a refusal, so the exchange also waits for the close; without
        // one it returns as soon as enough answers are in.
        const RawExchange exchange = exchangeRaw(m_service, bytes, int(statuses.size()), !code.isEmpty());
        QCOMPARE(exchange.statuses, statuses);
        if (!code.isEmpty()) {
            const QJsonObject error = QJsonDocument::fromJson(exchange.bodies.last()).object();
            QCOMPARE(error.value("code").toString(), code);
            QVERIFY(error.value("message").isString());
            QVERIFY(error.value("metadata").isObject());
            // A refusal ends the connection.
            QVERIFY(exchange.closed);
        }
        // The service goes on serving others.
        QCOMPARE(http("GET", m_service.api("/legal/catalog")).status, 200);
    }

    void failedSignInsAreThrottled_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("unaffected");
        // Name, upper-case name and e-mail address count toward one account: five failures are
        // answered, then the sixth try is paused. bystander still gets in from the same address,
        // whose own count allows more failures.
        QTest::newRow("one account, by name and by e-mail")
            << QStringList{"victim", "VICTIM", "victim@example.test", "victim", "victim"} << "victim"
            << "bystander";
        // Twenty names with one failure each pause the address rather than an account. That hits
        // bystander too, who never failed, and the empty last column skips the check for an
        // unaffected account.
        QStringList names;
        for (int i = 1; i <= 20; ++i)
            names << QStringLiteral("ghost%1").arg(i);
        QTest::newRow("one address, across names") << names << "bystander"
                                                   << "";
    }
    void failedSignInsAreThrottled()
    {
        QFETCH(QStringList, failing);
        QFETCH(QString, blocked);
        QFETCH(QString, unaffected);
        // A service of its own keeps the frozen clock and the counted failures away from the
        // shared one, which other tests use from the same address.
        DevService service;
        QVERIFY(service.start());
        for (const QString name : {"victim", "bystander"})
            QCOMPARE(registerAccount(service, name, "correct horse").status, 200);
        // With the clock frozen the remaining wait cannot shrink between requests, so exactly 30
        // and 60 can be compared.
        QCOMPARE(httpJson("POST", service.url("/__test/clock"), {{"freeze", true}}).status, 200);
        const auto signIn = [&service](const QString& name, const QString& password) {
            return httpJson("POST", service.api("/auth/login"),
                            {{"identifier", name}, {"password", password}});
        };
        // The wait is given twice, in the metadata and in the Retry-After header, and both must
        // agree.
        const auto verifyBlocked = [](const HttpResult& answer, int seconds) {
            verifyErrorBody(answer, 429, "common.rate_limited");
            QCOMPARE(answer.json().value("metadata").toObject().value("retryAfterSeconds").toInt(), seconds);
            QVERIFY(answer.headers.contains({"Retry-After", QByteArray::number(seconds)}));
        };

        for (const QString& name : failing)
            verifyErrorBody(signIn(name, "wrong password"), 400, "auth.invalid_credentials");
        // Even the right password waits now, and a refused try changes nothing.
        verifyBlocked(signIn(blocked, "correct horse"), 30);
        verifyBlocked(signIn(blocked, "wrong password"), 30);
        if (!unaffected.isEmpty())
            QCOMPARE(signIn(unaffected, "correct horse").status, 200);

        // Each failure after the pause doubles the next one.
        QCOMPARE(httpJson("POST", service.url("/__test/clock"), {{"advanceSeconds", 31}}).status, 200);
        // 31 seconds is past the 30, so this try is judged again and fails, which makes the next
        // pause 60. In the address row the failing name is ghost20 and the blocked one bystander,
        // so the doubling holds across names.
        verifyErrorBody(signIn(failing.last(), "wrong password"), 400, "auth.invalid_credentials");
        verifyBlocked(signIn(blocked, "correct horse"), 60);
        QCOMPARE(httpJson("POST", service.url("/__test/clock"), {{"advanceSeconds", 61}}).status, 200);
        QCOMPARE(signIn(blocked, "correct horse").status, 200);
    }

    void platformLockAnswersPlatformWide403()
    {
        // A separate account takes the lock, so alice's token stays usable for the later tests.
        const auto user =
            registerAccount(m_service, QStringLiteral("locked"), QStringLiteral("correct horse"));
        const QString token = user.json().value("accessToken").toString();
        const QString id = user.json().value("user").toObject().value("id").toString();
        QCOMPARE(
            http("POST", m_service.url("/__test/users/" + id + "/platform-lock"), "{\"locked\":true}").status,
            204);
        const auto answer = http("GET", m_service.api("/users/me"), {}, bearer(token));
        verifyErrorBody(answer, 403, "auth.platform_banned");
        QVERIFY(answer.json().value("message").toString().contains("platform-wide"));
    }

    void updatingTheProfile_data()
    {
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("names trimmed")
            << QJsonObject{{"displayName", "  Alice A.  "}, {"pronouns", " she/her "}, {"aboutMe", "Hi"}}
            << 200 << QJsonObject{{"displayName", "Alice A."}, {"pronouns", "she/her"}, {"aboutMe", "Hi"}};
        // Relies on the row before: the display name and pronouns it expects were stored there, so
        // it fails when run alone.
        QTest::newRow("absent fields stay")
            << QJsonObject{{"status", "dnd"}} << 200
            << QJsonObject{{"displayName", "Alice A."}, {"status", "dnd"}, {"pronouns", "she/her"}};
        // A cleared field must be present as null; a key missing from the answer reads as
        // undefined and would not match.
        QTest::newRow("clear flags empty fields")
            << QJsonObject{{"clearPronouns", true}, {"clearAboutMe", true}} << 200
            << QJsonObject{{"pronouns", QJsonValue::Null}, {"aboutMe", QJsonValue::Null}};
        // Turns off what bearerAuthentication expects to be on, so this test has to stay declared
        // after it.
        QTest::newRow("dm preference") << QJsonObject{{"allowDirectMessagesFromNonFriends", false}} << 200
                                       << QJsonObject{{"allowDirectMessagesFromNonFriends", false}};
        QTest::newRow("blank display name") << QJsonObject{{"displayName", "   "}} << 400 << QJsonObject{};
        QTest::newRow("display name of 65")
            << QJsonObject{{"displayName", QString(65, 'x')}} << 400 << QJsonObject{};
        QTest::newRow("about me of 1001")
            << QJsonObject{{"aboutMe", QString(1001, 'x')}} << 400 << QJsonObject{};
        QTest::newRow("pronouns of 33")
            << QJsonObject{{"pronouns", QString(33, 'x')}} << 400 << QJsonObject{};
        QTest::newRow("unknown presence") << QJsonObject{{"status", "busy"}} << 400 << QJsonObject{};
        QTest::newRow("wrong type") << QJsonObject{{"displayName", 5}} << 400 << QJsonObject{};
    }
    void updatingTheProfile()
    {
        QFETCH(QJsonObject, patch);
        QFETCH(int, status);
        QFETCH(QJsonObject, expected);
        const auto answer = httpJson("PATCH", m_service.api("/users/me"), patch, bearer(m_token));
        if (status != 200) {
            verifyErrorBody(answer, status, "users.profile_invalid");
            return;
        }
        QCOMPARE(answer.status, 200);
        const QJsonObject user = answer.json();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(user.value(it.key()) == it.value(), qPrintable(it.key()));
        // Reading the profile back must give the very object the update answered with, which shows
        // that the change was stored and not only echoed.
        QCOMPARE(http("GET", m_service.api("/users/me"), {}, bearer(m_token)).json(), user);
    }

    void committedDataSurvivesARestartAndPasswordsAreHashed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("service.sqlite");
        DevService service({file, false, {}});
        QVERIFY(service.start());
        const QString password = QStringLiteral("s3cret-Passw0rd");
        const auto registered = registerAccount(service, QStringLiteral("bob"), password);
        QCOMPARE(registered.status, 200);
        const QString refreshToken = registered.json().value("refreshToken").toString();
        QCOMPARE(httpJson("PATCH", service.api("/users/me"), {{"displayName", "Bob Builder"}},
                          bearer(registered.json().value("accessToken").toString()))
                     .status,
                 200);
        QCOMPARE(service.stop(), 0);

        {
            // The inner scope destroys the handle and both queries before removeDatabase is
            // called; otherwise Qt warns that the connection is still in use.
            auto db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery users("SELECT password_hash FROM users WHERE username = 'bob'", db);
            QVERIFY(users.next());
            const QString hash = users.value(0).toString();
            QVERIFY(hash.startsWith("$argon2id$"));
            QVERIFY(!hash.contains(password));
            QSqlQuery sessions("SELECT refresh_hash FROM sessions", db);
            while (sessions.next())
                QVERIFY(!sessions.value(0).toByteArray().contains(refreshToken.toLatin1()));
            db.close();
        }
        QSqlDatabase::removeDatabase("inspect");

        QVERIFY(service.start());
        const auto login =
            httpJson("POST", service.api("/auth/login"), {{"identifier", "BOB"}, {"password", password}});
        QCOMPARE(login.status, 200);
        QCOMPARE(login.json().value("user").toObject().value("displayName").toString(),
                 QStringLiteral("Bob Builder"));
        // The refresh token of the earlier run still renews its session, and rotates.
        const auto renewed = httpJson("POST", service.api("/auth/refresh"), {{"token", refreshToken}});
        QCOMPARE(renewed.status, 200);
        QVERIFY(renewed.json().value("refreshToken").toString() != refreshToken);
        // The same token was spent by the renewal just above, so single use is enforced after a
        // restart as well.
        QCOMPARE(httpJson("POST", service.api("/auth/refresh"), {{"token", refreshToken}}).status, 401);
    }

    void demoSeedSignsIn()
    {
        // With true as the second option the service knows an account that this test never
        // registers; the restart test passes false there.
        DevService service({":memory:", true, {}});
        QVERIFY(service.start());
        const auto login = httpJson("POST", service.api("/auth/login"),
                                    {{"identifier", "ayse@nivola.test"}, {"password", "nivola-demo"}});
        QCOMPARE(login.status, 200);
        QCOMPARE(login.json().value("user").toObject().value("displayName").toString(),
                 QStringLiteral("Ayşe Yılmaz"));
    }

private:
    DevService m_service;
    // Alice's access token and id, set once in initTestCase. A test that ended this session would
    // break the later ones that send the token.
    QString m_token;
    QString m_userId;
};

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
