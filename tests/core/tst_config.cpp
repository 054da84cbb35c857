/*
 * Checks the addresses ClientConfig derives from an API origin and a web origin, comparing strings
 * and URLs without any network traffic. Fixed origins give exact expected values, while the
 * settings built into the program are checked only for their shape.
 */
#include "client/core/ClientConfig.h"

#include <QTest>

using nivola::client::ClientConfig;

class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void restPathsJoinTheApiBase_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://api.example.com"
                               << "/servers"
                               << "https://api.example.com/api/servers";
        // The slash ending the origin and the one starting the path must not add up to "//api".
        QTest::newRow("origin with trailing slash") << "https://api.example.com/"
                                                    << "/auth/login"
                                                    << "https://api.example.com/api/auth/login";
        // The cursor holds an escaped slash; %2F has to come through as it is, neither decoded to
        // "/" nor escaped again to %252F.
        QTest::newRow("query kept") << "http://127.0.0.1:5080"
                                    << "/servers/a/members?cursor=x%2Fy&limit=50"
                                    << "http://127.0.0.1:5080/api/servers/a/members?cursor=x%2Fy&limit=50";
        QTest::newRow("path without slash") << "https://api.example.com"
                                            << "users/me"
                                            << "https://api.example.com/api/users/me";
    }
    void restPathsJoinTheApiBase()
    {
        QFETCH(QString, origin);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const ClientConfig config(origin, QStringLiteral("https://example.com"));
        // FullyEncoded compares the escaped form, so a change in the escaping shows up.
        QCOMPARE(config.restUrl(path).toString(QUrl::FullyEncoded), expected);
    }

    void derivedAddresses()
    {
        // The web origin ends in a slash here, so the invite links also show that it is not
        // doubled.
        const ClientConfig config(QStringLiteral("https://api.example.com"),
                                  QStringLiteral("https://example.com/"));
        QCOMPARE(config.apiBaseUrl(), QStringLiteral("https://api.example.com/api"));
        QCOMPARE(config.hubUrl(), QUrl(QStringLiteral("https://api.example.com/hubs/chat")));
        QCOMPARE(config.inviteLink(QStringLiteral("abc"), QStringLiteral("en")),
                 QStringLiteral("https://example.com/en/invite/abc"));
        QCOMPARE(config.inviteLink(QStringLiteral("abc"), QStringLiteral("tr")),
                 QStringLiteral("https://example.com/tr/invite/abc"));
    }

    void buildSettingsAreBareOrigins()
    {
        // These values depend on the build, so no particular host is expected.
        const auto config = ClientConfig::fromBuildSettings();
        const QUrl origin(config.apiOrigin());
        QVERIFY(origin.isValid());
        // Even a lone "/" would fail, as it counts as a path.
        QVERIFY(origin.path().isEmpty());
        QVERIFY(config.apiBaseUrl().endsWith(QStringLiteral("/api")));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
