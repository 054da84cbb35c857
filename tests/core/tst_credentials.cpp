#include "client/core/SecretServiceCredentialStore.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using nivola::client::SecretServiceCredentialStore;
using nivola::test::await;

// Runs against whatever session bus the environment gives: the test command starts a private
// bus with an unlocked keyring; the second CTest entry points at a bus that does not exist.
class TestCredentials : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_expectSecretService = qgetenv("NIVOLA_TEST_SECRET_SERVICE") == "present";
        // A service name of its own per run keeps runs apart inside one keyring.
        m_service =
            QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void tokensRoundTrip()
    {
        SecretServiceCredentialStore store(m_service);
        QSignalSpy unavailable(&store, &SecretServiceCredentialStore::secureStorageUnavailable);

        QVERIFY(!await(store.readToken(QStringLiteral("accessToken"))));
        await(store.writeToken(QStringLiteral("accessToken"), QStringLiteral("  eyJ.token.sig \n")));
        await(store.writeToken(QStringLiteral("refreshToken"), QStringLiteral("   ")));
        QCOMPARE(await(store.readToken(QStringLiteral("accessToken"))), QStringLiteral("eyJ.token.sig"));
        QVERIFY2(!await(store.readToken(QStringLiteral("refreshToken"))), "a blank token counts as absent");

        QCOMPARE(store.isMemoryOnly(), !m_expectSecretService);
        QCOMPARE(unavailable.count(), m_expectSecretService ? 0 : 1);

        // Another store (as after a restart) sees the token only when it really was kept securely.
        SecretServiceCredentialStore restarted(m_service);
        const auto seen = await(restarted.readToken(QStringLiteral("accessToken")));
        if (m_expectSecretService)
            QCOMPARE(seen, QStringLiteral("eyJ.token.sig"));
        else
            QVERIFY(!seen);

        await(store.removeToken(QStringLiteral("accessToken")));
        await(store.removeToken(QStringLiteral("refreshToken")));
        QVERIFY(!await(store.readToken(QStringLiteral("accessToken"))));
        QVERIFY(!await(restarted.readToken(QStringLiteral("accessToken"))));
        QCOMPARE(unavailable.count(), m_expectSecretService ? 0 : 1);
    }

private:
    bool m_expectSecretService = false;
    QString m_service;
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
