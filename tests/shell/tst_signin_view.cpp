/*
 * Runs the sign-in interface in a real QQuickWindow and checks it both by what is drawn and
 * through the view model behind it. One DevService, started before the tests, serves the window
 * tests, and config() points each ClientRuntime at its origin. Those tests look up items and the
 * view model by object name, change state through the view model, then poll with QTRY macros
 * because the scene catches up later. The field rule and prefill tests use a bare SignInViewModel
 * with no window or service.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/SignInViewModel.h"
#include "tests/support/DevService.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUuid>
#include <functional>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Gives null when no object has both this name and type, so callers wait for the sign-in screen
// before looking up its view model. findChild follows QObject parentage, which also reaches
// objects that are not visual items.
template <typename T = QObject>
T* find(QQuickWindow& window, const char* name)
{
    return window.contentItem()->findChild<T*>(QString::fromLatin1(name));
}

// Pending events run first so that queued changes reach the scene before the picture is saved. A
// failed QVERIFY here returns from this helper only: the test is marked as failed, but its caller
// carries on.
void screenshot(QQuickWindow& window, const QString& name)
{
    QCoreApplication::processEvents();
    QVERIFY(nivola::test::saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
}

bool visibleItem(QQuickWindow& window, const char* name)
{
    return nivola::test::isShown(window, name);
}

} // namespace

// The sign-in screen against the local service: both modes, both languages, both window sizes,
// and a new user's way through registration, sign-out, sign-in and a restart.
class TestSignInView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, which suits the window tests, as
        // they need the service's origin.
        QVERIFY(m_service.start());
        // A fresh UUID for each run keeps credentials stored by an earlier or parallel run from
        // being found by this one.
        m_credentialService =
            QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // Theme is tied to language instead of being crossed with it, so four rows cover both sizes in
    // both languages.
    void screensLookRight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::newRow("1280 en amber") << QSize(1280, 800) << "en"
                                       << "amber";
        QTest::newRow("900 en amber") << QSize(900, 600) << "en"
                                      << "amber";
        QTest::newRow("1280 tr gunisigi") << QSize(1280, 800) << "tr"
                                          << "gunisigi";
        QTest::newRow("900 tr gunisigi") << QSize(900, 600) << "tr"
                                         << "gunisigi";
    }
    void screensLookRight()
    {
        QFETCH(QSize, size);
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        MemoryStorage local;
        // The suffix separates these rows from newUserJourney, which signs in under the plain
        // name. A session found here could bypass the sign-in screen.
        SecretServiceCredentialStore credentials(m_credentialService + QStringLiteral(".shots"));
        QQuickWindow window;
        window.resize(size);
        window.show();
        // The runtime is declared after the storage, credentials and window it points to, so it is
        // destroyed before them.
        ClientRuntime runtime({config(), nullptr, &local, nullptr, &credentials}, &window);
        runtime.settings()->setLocalePreference(locale);
        runtime.settings()->setTheme(theme);
        QTRY_VERIFY(visibleItem(window, "signInScreen"));
        // The hero depends on width alone: 1280 is at least 1100 and shows it, 900 hides it.
        QTRY_COMPARE(visibleItem(window, "signInHero"), size.width() >= 1100);

        const QString suffix = QStringLiteral("%1-%2-%3").arg(size.width()).arg(locale, theme);
        screenshot(window, QStringLiteral("signin-login-") + suffix);

        auto* vm = find<SignInViewModel>(window, "signInViewModel");
        vm->switchMode();
        // Both agreements have to be listed and drawn before the form is submitted or
        // photographed, since they are part of its height.
        QTRY_COMPARE(vm->legalDocuments().size(), 2);
        QTRY_VERIFY(visibleItem(window, "accept_terms-of-service"));
        vm->submit(); // empty form: field errors show
        QTRY_VERIFY(!vm->fieldErrors().isEmpty());
        screenshot(window, QStringLiteral("signin-register-") + suffix);

        // With a form error showing, registration fits a 1280×800 window whole: the submit button,
        // the error and the link to sign in. A smaller window shows that the page scrolls.
        vm->setUsername(QStringLiteral("fits") + locale);
        vm->setEmail(QStringLiteral("fits@example.com"));
        vm->setPassword(QStringLiteral("correct horse battery"));
        // The agreements are still unaccepted, so a form error comes back although the fields are
        // filled in. Registration does not complete, which lets both rows of a language use the
        // same name, such as "fitsen".
        await(vm->submitForm());
        QTRY_VERIFY(visibleItem(window, "formError"));
        QQuickItem* formArea = findItem(window.contentItem(), QStringLiteral("signInFormArea"));
        QVERIFY(formArea);
        QVERIFY(nivola::test::frameDrawn(window)); // the error has been scrolled into view and laid out
        // The lower edge of the visible form area in scene coordinates. bottomOf() maps into the
        // same coordinates, so the two compare directly however deeply an item is nested.
        const qreal fold = formArea->mapToScene(QPointF(0, formArea->height())).y();
        const auto bottomOf = [&window](const char* name) {
            QQuickItem* found = findItem(window.contentItem(), QString::fromLatin1(name));
            return found->mapToScene(QPointF(0, found->height())).y();
        };
        if (size.height() >= 800) {
            for (const char* name : {"submitButton", "formError", "switchModeLink"})
                QVERIFY2(bottomOf(name) <= fold, qPrintable(QStringLiteral("%1 ends at %2, the page at %3")
                                                                .arg(QString::fromLatin1(name))
                                                                .arg(bottomOf(name))
                                                                .arg(fold)));
        }
        QQuickItem* scrollBar = findItem(window.contentItem(), QStringLiteral("signInScrollBar"));
        QVERIFY(scrollBar);
        // Only the 600-high rows are required to overflow; at 800 either outcome passes. The
        // scroll bar must then agree: its size is the visible fraction of the content, so 600
        // visible out of 900 would give about 0.67, and 1.0 means nothing to scroll.
        const bool overflows = formArea->property("contentHeight").toReal() > formArea->height();
        QVERIFY(overflows || size.height() >= 800);
        QCOMPARE(scrollBar->isVisible() && scrollBar->property("size").toReal() < 1.0, overflows);
        screenshot(window, QStringLiteral("signin-register-error-") + suffix);

        // The agreement's paragraphs wrap inside the dialog.
        vm->openDocument(QStringLiteral("terms-of-service"));
        QTRY_VERIFY(visibleItem(window, "closeLegalDocument"));
        QQuickItem* body = findItem(window.contentItem(), QStringLiteral("legalDocumentBody"));
        QVERIFY(body);
        const qreal right = body->mapToScene(QPointF(body->width(), 0)).x();
        QList<QQuickItem*> paragraphs;
        // Walks the visual tree, which can differ from QObject parentage. It is a std::function
        // because the lambda has to call itself by name.
        const std::function<void(QQuickItem*)> gather = [&](QQuickItem* root) {
            if (root->objectName() == QLatin1String("legalParagraph") ||
                root->objectName() == QLatin1String("legalBullet"))
                paragraphs << root;
            for (QQuickItem* child : root->childItems())
                gather(child);
        };
        gather(body);
        // With an empty list the loop below would check nothing, and the failure would surface
        // only at the wrapped check, with less to go on.
        QVERIFY(!paragraphs.isEmpty());
        bool wrapped = false;
        for (QQuickItem* paragraph : paragraphs) {
            // Two separate limits: the item must end inside the body, and its text must fit the
            // item, since text can spill out of an item that is itself well placed. Half a pixel
            // allows for rounding.
            QVERIFY(paragraph->mapToScene(QPointF(paragraph->width(), 0)).x() <= right + 0.5);
            QVERIFY(paragraph->property("contentWidth").toReal() <= paragraph->width() + 0.5);
            // At least one paragraph must take more than one line; otherwise short texts would
            // pass without showing that wrapping works.
            wrapped = wrapped || paragraph->property("lineCount").toInt() > 1;
        }
        QVERIFY(wrapped);
        screenshot(window, QStringLiteral("signin-legal-") + suffix);
        vm->closeDocument();
    }

    // Each row gives the inputs and the exact map of field to message key, empty when the input is
    // valid. Keys are used instead of translated text, so the rows do not depend on a language.
    void fieldRules_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QVariantMap>("errors");
        const QString required = "login.validation.required";
        // The identifier is two spaces, which counts as missing just like the empty password.
        QTest::newRow("empty sign-in") << false << ""
                                       << ""
                                       << "  "
                                       << "" << QVariantMap{{"identifier", required}, {"password", required}};
        // Seven characters are refused; the next row passes with eight.
        QTest::newRow("short password")
            << false << ""
            << ""
            << "ayse"
            << "1234567" << QVariantMap{{"password", "login.validation.passwordLength"}};
        QTest::newRow("valid sign-in") << false << ""
                                       << ""
                                       << "ayse"
                                       << "12345678" << QVariantMap{};
        QTest::newRow("short user name")
            << true << "ab"
            << "a@b.co"
            << ""
            << "12345678" << QVariantMap{{"username", "login.validation.usernameLength"}};
        QTest::newRow("long user name")
            << true << QString(33, 'a') << "a@b.co"
            << ""
            << "12345678" << QVariantMap{{"username", "login.validation.usernameLength"}};
        // Single separators are allowed, as "ali.veli_2" in the last row shows; two in a row or
        // one at the end are not.
        QTest::newRow("doubled separator")
            << true << "ali..veli"
            << "a@b.co"
            << ""
            << "12345678" << QVariantMap{{"username", "login.validation.usernamePattern"}};
        QTest::newRow("trailing separator")
            << true << "ali_"
            << "a@b.co"
            << ""
            << "12345678" << QVariantMap{{"username", "login.validation.usernamePattern"}};
        QTest::newRow("non-English letter")
            << true << QStringLiteral("ayşe") << "a@b.co"
            << ""
            << "12345678" << QVariantMap{{"username", "login.validation.usernamePattern"}};
        QTest::newRow("bad email") << true << "ali.veli"
                                   << "not-an-email"
                                   << ""
                                   << "12345678" << QVariantMap{{"email", "login.validation.email"}};
        QTest::newRow("valid registration") << true << "ali.veli_2"
                                            << "ali@example.com"
                                            << ""
                                            << "12345678" << QVariantMap{};
    }
    void fieldRules()
    {
        QFETCH(bool, registering);
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        // A new view model starts in sign-in mode, so one switchMode() call reaches registration.
        SignInViewModel vm;
        if (registering)
            vm.switchMode();
        vm.setUsername(username);
        vm.setEmail(email);
        vm.setIdentifier(identifier);
        vm.setPassword(password);
        // QTEST compares the whole map with the row's "errors" column, so an unexpected extra
        // error fails as well as a missing one.
        QTEST(vm.validate(), "errors");
    }

    void userNameIsLowerCasedAndModesPrefill()
    {
        SignInViewModel vm;
        vm.switchMode();
        vm.setUsername(QStringLiteral("AlexPlaying"));
        QCOMPARE(vm.username(), QStringLiteral("alexplaying"));
        vm.setPassword(QStringLiteral("secret-password"));
        // Returning to sign-in fills the identifier from the registration form. With no email
        // entered, it takes the user name in its lower-cased form.
        vm.switchMode();
        QCOMPARE(vm.identifier(), QStringLiteral("alexplaying"));

        SignInViewModel withEmail;
        withEmail.switchMode();
        withEmail.setUsername(QStringLiteral("alex"));
        // When an email is present it wins over the user name, and its surrounding spaces are
        // trimmed on the way.
        withEmail.setEmail(QStringLiteral(" alex@example.com "));
        withEmail.switchMode();
        QCOMPARE(withEmail.identifier(), QStringLiteral("alex@example.com"));

        SignInViewModel huge;
        // Oversized input is cut on entry: 10,000 characters go in and at most 1024 are kept.
        huge.setIdentifier(QString(10'000, 'x'));
        QVERIFY(huge.identifier().size() <= 1024);
    }

    // A new user registers, signs out, signs in again and stays signed in across a restart.
    void newUserJourney()
    {
        MemoryStorage local;
        SecretServiceCredentialStore credentials(m_credentialService);
        QQuickWindow window;
        window.resize(1280, 800);
        window.show();
        {
            // The enclosing block destroys this runtime before another is built on the same
            // window, while the storage and credentials live on.
            ClientRuntime runtime({config(), nullptr, &local, nullptr, &credentials}, &window);
            // The error messages below are compared as exact English text, so the language has to
            // be fixed.
            runtime.settings()->setLocalePreference("en");
            QTRY_VERIFY(visibleItem(window, "signInScreen"));
            // Typing goes straight into the first field.
            auto* identifier = find<QQuickItem>(window, "identifierField");
            // Focus must lie on an item inside the field, so the check is for an ancestor and not
            // for equality. The null checks come first to guard the call.
            QVERIFY(identifier && window.activeFocusItem() &&
                    identifier->isAncestorOf(window.activeFocusItem()));
            auto* vm = find<SignInViewModel>(window, "signInViewModel");
            vm->switchMode();
            QTRY_COMPARE(vm->legalDocuments().size(), 2);
            vm->setUsername(QStringLiteral("Newcomer"));
            vm->setDisplayName(QStringLiteral("   "));
            vm->setEmail(QStringLiteral("newcomer@example.com"));
            vm->setPassword(QStringLiteral("correct horse battery"));

            await(vm->submitForm());
            QCOMPARE(vm->formError(),
                     QStringLiteral("You must accept every current agreement to complete registration."));
            // The form keeps its values after the refusal, so accepting both agreements is all the
            // second submit needs.
            vm->setAccepted(QStringLiteral("terms-of-service"), true);
            vm->setAccepted(QStringLiteral("privacy-policy"), true);
            await(vm->submitForm());
            QVERIFY2(vm->formError().isEmpty(), qPrintable(vm->formError()));
            QTRY_VERIFY(visibleItem(window, "workspacePage"));
            // A display name of spaces was not sent: the service fell back to the user name.
            QCOMPARE(runtime.session()->user()->displayName, QStringLiteral("newcomer"));
            screenshot(window, QStringLiteral("signed-in-1280-en"));

            await(runtime.session()->logout());
            QTRY_VERIFY(visibleItem(window, "signInScreen"));
            // Looked up again because the workspace has replaced the sign-in screen in between,
            // and the earlier pointer may no longer be valid.
            vm = find<SignInViewModel>(window, "signInViewModel");
            vm->setIdentifier(QStringLiteral("newcomer"));
            vm->setPassword(QStringLiteral("wrong password"));
            await(vm->submitForm());
            QCOMPARE(vm->formError(), QStringLiteral("The username or password is incorrect."));
            QVERIFY(visibleItem(window, "formError"));
            screenshot(window, QStringLiteral("signin-error-1280-en"));
            // Only the password is replaced; the identifier survives the failed attempt.
            vm->setPassword(QStringLiteral("correct horse battery"));
            await(vm->submitForm());
            // The block ends while still signed in. The restart check depends on this, so do not
            // sign out here.
            QTRY_VERIFY(visibleItem(window, "workspacePage"));
        }
        // A restart: a new runtime over the same storage and keyring.
        ClientRuntime restarted({config(), nullptr, &local, nullptr, &credentials}, &window);
        // Nothing is typed this time: reaching the workspace shows that the session was restored
        // from what the first runtime stored.
        QTRY_VERIFY(visibleItem(window, "workspacePage"));
        QCOMPARE(restarted.session()->user()->username, QStringLiteral("newcomer"));
        await(restarted.session()->logout());
    }

private:
    // The same origin is passed twice, so the one service answers for both. Call it only once the
    // service has started.
    ClientConfig config() const { return ClientConfig(m_service.origin(), m_service.origin()); }

    DevService m_service;
    // Empty until initTestCase() fills it.
    QString m_credentialService;
};

// Supplies main() with an application object and runs the private slots. As the Q_OBJECT class is
// defined in a source file, its moc output has to be included after it.
QTEST_MAIN(TestSignInView)
#include "tst_signin_view.moc"
