#include "client/core/SecretServiceCredentialStore.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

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

        // Known tokens are answered from memory; only a change reaches the store. Another
        // instance's change is seen when the store itself is asked again.
        if (m_expectSecretService) {
            await(restarted.writeToken(QStringLiteral("accessToken"), QStringLiteral("renewed.elsewhere")));
            QCOMPARE(await(store.readToken(QStringLiteral("accessToken"))), QStringLiteral("eyJ.token.sig"));
            QCOMPARE(await(store.readStoredToken(QStringLiteral("accessToken"))),
                     QStringLiteral("renewed.elsewhere"));
            QCOMPARE(await(store.readToken(QStringLiteral("accessToken"))),
                     QStringLiteral("renewed.elsewhere"));
        }

        // Signing out clears both, in memory at once and in the store.
        auto removing = store.removeTokens({QStringLiteral("accessToken"), QStringLiteral("refreshToken")});
        QVERIFY(!await(store.readToken(QStringLiteral("accessToken"))));
        await(std::move(removing));
        QVERIFY(!await(store.readToken(QStringLiteral("refreshToken"))));
        SecretServiceCredentialStore afterSignOut(m_service);
        QVERIFY(!await(afterSignOut.readToken(QStringLiteral("accessToken"))));
        QVERIFY(!await(afterSignOut.readToken(QStringLiteral("refreshToken"))));
        QCOMPARE(unavailable.count(), m_expectSecretService ? 0 : 1);
    }

    // A pair is replaced as one: a reader during the write never sees half of it, and a read of
    // the store that started before a write cannot put the older value back.
    // A store destroyed while the keyring still works on its write (the window closed during a
    // sign-in) is left alone when the answer comes: the write in flight lands, nothing after it.
    void aStoreGoneMidWriteIsLeftAlone()
    {
        if (!m_expectSecretService)
            QSKIP("only the Secret Service keeps a write in flight");
        const QString service = m_service + QStringLiteral(".gone");
        auto* store = new SecretServiceCredentialStore(service);
        QList<SecretServiceCredentialStore::Token> tokens{
            {QStringLiteral("accessToken"), QStringLiteral("first")},
            {QStringLiteral("refreshToken"), QStringLiteral("second")}};
        auto writing = store->writeTokens(std::move(tokens));
        delete store;
        SecretServiceCredentialStore reader(service);
        QTRY_COMPARE(await(reader.readStoredToken(QStringLiteral("accessToken"))), QStringLiteral("first"));
        // The first write's answer has reached the gone store's coroutine by now.
        QVERIFY(nivola::test::postedEventsDelivered());
        QVERIFY(!await(reader.readStoredToken(QStringLiteral("refreshToken"))));
    }

    void aPairIsReplacedAsOne()
    {
        SecretServiceCredentialStore store(m_service + QStringLiteral(".pair"));
        auto slowRead = store.readToken(QStringLiteral("accessToken"));
        auto writing = store.writeTokens({{QStringLiteral("accessToken"), QStringLiteral("a2")},
                                          {QStringLiteral("refreshToken"), QStringLiteral("r2")}});
        QCOMPARE(await(store.readToken(QStringLiteral("accessToken"))), QStringLiteral("a2"));
        QCOMPARE(await(store.readToken(QStringLiteral("refreshToken"))), QStringLiteral("r2"));
        QCOMPARE(await(std::move(slowRead)), QStringLiteral("a2"));
        await(std::move(writing));
        QCOMPARE(await(store.readToken(QStringLiteral("accessToken"))), QStringLiteral("a2"));
        await(store.removeTokens({QStringLiteral("accessToken"), QStringLiteral("refreshToken")}));
    }

private:
    bool m_expectSecretService = false;
    QString m_service;
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
