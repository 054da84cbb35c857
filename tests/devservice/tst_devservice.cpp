#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace nivola::test;

namespace {

void verifyErrorBody(const HttpResult& result, int status, const QString& code)
{
    QCOMPARE(result.status, status);
    const QJsonObject body = result.json();
    QCOMPARE(body.value("code").toString(), code);
    QVERIFY(body.value("message").isString());
    QVERIFY(body.value("metadata").isObject());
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
        QTest::newRow("oversized body")
            << QByteArray("POST") << "/api/auth/login"
            << ("{\"identifier\":\"" + QByteArray(2 << 20, 'a') + "\"}") << 413 << "common.payload_too_large";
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
        if (kind == "garbage")
            headers = bearer("not-a-token");
        else if (kind == "dots")
            headers = bearer("a.b.c");
        else if (kind == "tampered")
            headers = bearer(m_token.left(m_token.size() - 4) + (m_token.endsWith("AAAA") ? "BBBB" : "AAAA"));
        else if (kind == "none-alg") {
            const QStringList parts = m_token.split('.');
            headers = bearer(QByteArray(R"({"alg":"none","typ":"JWT"})")
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                             "." + parts[1] + ".");
        } else if (kind == "expired") {
            const auto minted =
                httpJson("POST", m_service.url("/__test/tokens"), {{"userId", m_userId}, {"ttlSeconds", -5}});
            headers = bearer(minted.json().value("accessToken").toString());
        } else if (kind == "valid")
            headers = bearer(m_token);

        const auto answer = http("GET", m_service.api("/users/me"), {}, headers);
        if (status == 200) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.json().value("username").toString(), QStringLiteral("alice"));
            QCOMPARE(answer.json().value("allowDirectMessagesFromNonFriends").toBool(), true);
        } else {
            verifyErrorBody(answer, status, "auth.authentication_required");
        }
    }

    void platformLockAnswersPlatformWide403()
    {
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
        QTest::newRow("absent fields stay")
            << QJsonObject{{"status", "dnd"}} << 200
            << QJsonObject{{"displayName", "Alice A."}, {"status", "dnd"}, {"pronouns", "she/her"}};
        QTest::newRow("clear flags empty fields")
            << QJsonObject{{"clearPronouns", true}, {"clearAboutMe", true}} << 200
            << QJsonObject{{"pronouns", QJsonValue::Null}, {"aboutMe", QJsonValue::Null}};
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
        QCOMPARE(httpJson("POST", service.api("/auth/refresh"), {{"token", refreshToken}}).status, 401);
    }

    void demoSeedSignsIn()
    {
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
    QString m_token;
    QString m_userId;
};

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
