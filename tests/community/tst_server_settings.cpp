/*
 * Checks who may see and change a server's settings, from plain functions up to real dialogs.
 * Table-driven cases call static helpers; others drive the view models against one local service
 * started in initTestCase; the last clicks and types in a window. Cases that sign in register a
 * fresh account with its own server, so they do not depend on each other's data. signIn returns a
 * client only once the server's members are loaded, which lets the bodies read the store without
 * waiting first. Outcomes are read back from the store and from the newest toast.
 */
#include "client/community/ServerGeneralViewModel.h"
#include "client/community/ServerPreferencesViewModel.h"
#include "client/community/ServerService.h"
#include "client/community/ServerSettingsActions.h"
#include "client/community/ServerSettingsViewModel.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Fills just the fields the tab rules are tested with. The id "me" matches the user id that
// tabsFollowPermissions passes in; without owned the owner is somebody else, so the permissions
// alone decide the tabs.
ServerSummary serverWith(const QStringList& permissions, bool owned = false)
{
    ServerSummary server;
    server.id = QStringLiteral("s1");
    server.ownerId = owned ? QStringLiteral("me") : QStringLiteral("someone");
    server.currentUserPermissions = permissions;
    return server;
}

} // namespace

// The server settings (general tab, tabs by permission) and the user's own preferences in a
// server, against the local service.
class TestServerSettings : public QObject
{
    Q_OBJECT
private slots:
    // When this check fails, Qt Test runs none of the cases, so they need not ask again whether
    // the service is up.
    void initTestCase() { QVERIFY(m_service.start()); }

    // The expected tabs are compared as lists, so their order counts as well as their presence.
    // Ownership is a column of its own because an owner gets the tabs without holding any
    // permission.
    void tabsFollowPermissions_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("first");
        // The complete set in display order. The shorter lists below keep this order whatever
        // permissions lead to them.
        const QStringList all{"general", "permissions", "roles", "reactionRoles",
                              "emojis",  "moderation",  "bans",  "invites"};
        QTest::newRow("owner") << QStringList() << true << all << "general";
        QTest::newRow("administrator") << QStringList{"Administrator"} << false << all << "general";
        // With no tab to show, firstTab falls back to "general" instead of returning an empty
        // name.
        QTest::newRow("nothing") << QStringList() << false << QStringList() << "general";
        // "general" is not among these tabs, so firstTab has to follow the list it is given: the
        // answer here is "roles".
        QTest::newRow("roles") << QStringList{"ManageRoles"} << false
                               << QStringList{"roles", "reactionRoles", "moderation", "bans"} << "roles";
        QTest::newRow("kicks") << QStringList{"KickMembers"} << false << QStringList{"moderation", "bans"}
                               << "moderation";
        // Two permissions add up. The resulting tabs are not neighbours in the full list, but
        // still come in its order.
        QTest::newRow("channels and emojis") << QStringList{"EditChannels", "ManageCustomEmoji"} << false
                                             << QStringList{"permissions", "emojis"} << "permissions";
        QTest::newRow("invites") << QStringList{"ManageInvites"} << false << QStringList{"invites"}
                                 << "invites";
        // The invites tab appears here without ManageInvites, which the row above uses.
        QTest::newRow("settings") << QStringList{"ManageServerSettings", "CreateInvites"} << false
                                  << QStringList{"general", "invites"} << "general";
    }
    void tabsFollowPermissions()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, owned);
        QFETCH(QStringList, tabs);
        QFETCH(QString, first);
        const QStringList shown = ServerSettingsViewModel::visibleTabs(serverWith(permissions, owned), "me");
        QCOMPARE(shown, tabs);
        // Takes the computed list, which equals the expected one by now, because a failed QCOMPARE
        // leaves the function.
        QCOMPARE(ServerSettingsViewModel::firstTab(shown), first);
    }

    void vanityFieldKeepsWhatACodeMayHold_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // Upper case is lowered rather than dropped, the underscore stays and the exclamation mark
        // goes.
        QTest::newRow("mixed") << "My_Server!"
                               << "my_server";
        // Spaces go in the middle too, not just at the ends, while the dash stays: " a b-c "
        // becomes "ab-c".
        QTest::newRow("spaces and dashes") << " a b-c "
                                           << "ab-c";
        // Forty characters are cut to 32, the upper bound the service names in its own error
        // message further down.
        QTest::newRow("too long") << QString(40, QLatin1Char('x')) << QString(32, QLatin1Char('x'));
        // Nothing typed here may stay, so the result is an empty string and not an error.
        QTest::newRow("punctuation only") << "!@#$%"
                                          << "";
    }
    void vanityFieldKeepsWhatACodeMayHold()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(ServerGeneralViewModel::filterVanityCode(typed), kept);
    }

    // The owner renames the server, gives it an avatar and a banner and removes them, and sets
    // a vanity code; the store, the service and the toasts agree at every step.
    void theOwnerEditsTheGeneralTab()
    {
        auto client = signInOwner();
        // signInOwner gives null when the server did not load in time; leaving here keeps the
        // dereference below valid.
        QVERIFY(client);
        Fixture& f = *client;
        // Declared after client, so it is destroyed first, while the runtime objects handed to
        // setServices still exist.
        ServerGeneralViewModel form;
        form.setServices(f.runtime->serverSettings(), f.runtime->servers(), f.runtime->localizer());
        form.load(f.serverId);
        QVERIFY(form.canEdit());
        QCOMPARE(form.chipKey(), QStringLiteral("serverSettings.general.ownerChip"));
        QCOMPARE(form.appearanceKey(), QStringLiteral("serverSettings.general.appearanceDefault"));
        // The server is new and nobody has joined, so its owner is the one member.
        QCOMPARE(form.memberCountText(), QStringLiteral("1"));

        // A name of spaces alone counts as empty and cannot be saved.
        form.setName(QStringLiteral("   "));
        QVERIFY(!form.canSave());
        // The outer spaces are cut before saving, as the stored name shows below; the emoji has to
        // survive the trip to the service and back.
        form.setName(QStringLiteral("  Yeni ad 🚀  "));
        QVERIFY(form.canSave());
        // Created before the save starts, since a spy records only what is emitted after it is
        // connected.
        QSignalSpy done(&form, &DialogViewModel::done);
        await(form.runSave());
        QCOMPARE(done.size(), 1);
        QCOMPARE(f.runtime->servers()->server(f.serverId)->name, QStringLiteral("Yeni ad 🚀"));
        QCOMPARE(lastToast(f), QStringLiteral("success: Server settings updated"));

        // An avatar and a banner through the storage form.
        QTemporaryDir files;
        // QImage::save picks the format from the suffix, so the name has to end in .png.
        const QString png = files.filePath(QStringLiteral("simge.png"));
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(png));
        // The first argument names which image is meant. A file with false uploads it; an empty
        // URL with true, as further down, removes it.
        await(form.runImage(QStringLiteral("icon"), QUrl::fromLocalFile(png), false));
        QVERIFY(form.imageBusy().isEmpty());
        QCOMPARE(lastToast(f), QStringLiteral("success: Server avatar updated"));
        const QString iconUrl = form.iconUrl();
        QVERIFY(!iconUrl.isEmpty());
        // The URL is fetched from the service itself, which shows that the image was stored and
        // not just noted in the client.
        QCOMPARE(http("GET", iconUrl).status, 200);
        await(form.runImage(QStringLiteral("background"), QUrl::fromLocalFile(png), false));
        QCOMPARE(lastToast(f), QStringLiteral("success: Server banner updated"));
        // With the images in place the description leaves the default it had right after loading.
        QCOMPARE(form.appearanceKey(), QStringLiteral("serverSettings.general.appearanceRich"));
        await(form.runImage(QStringLiteral("icon"), {}, true));
        QCOMPARE(lastToast(f), QStringLiteral("success: Server avatar removed"));
        QVERIFY(form.iconUrl().isEmpty());

        // A file the service does not take keeps the server as it was.
        const QString text = files.filePath(QStringLiteral("notlar.txt"));
        QFile note(text);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("not an image");
        // Closing writes the buffered bytes to disk, so the upload reads the whole text.
        note.close();
        await(form.runImage(QStringLiteral("icon"), QUrl::fromLocalFile(text), false));
        QCOMPARE(lastToast(f), QStringLiteral("error: The server media file is invalid."));
        // The avatar was removed a few steps earlier, so an empty URL is the state that the
        // refused upload must leave in place.
        QVERIFY(form.iconUrl().isEmpty());

        // The vanity code: filtered as typed, saved lower-case, refused when another server
        // holds it.
        form.setVanityCode(QStringLiteral("Demo") + f.serverId.left(6));
        // Read back from the form because the filter has lowered what was set: for a server id
        // starting with 1a2b3c the code is demo1a2b3c. Taking part of the id ties the code to this
        // server.
        const QString code = form.vanityCode();
        QVERIFY(form.canSaveVanity());
        await(form.runSaveVanity());
        QCOMPARE(f.runtime->servers()->server(f.serverId)->vanityCode.value_or(QString()), code);
        QCOMPARE(lastToast(f), QStringLiteral("success: Vanity invite link updated."));
        // The field now equals the stored code, so there is nothing left to save.
        QVERIFY(!form.canSaveVanity());
        // The same account creates a second server through the API. Being a different server is
        // enough for the code to count as taken, even with the same owner.
        const QString otherServer =
            httpJson("POST", m_service.api("/servers"), {{"name", "Başka"}}, bearer(f.auth.accessToken))
                .json()
                .value("id")
                .toString();
        // Called on the settings actions directly, since the form is loaded with the first server.
        // A refusal comes back as false along with an error toast.
        QVERIFY(!await(f.runtime->serverSettings()->setVanityCode(otherServer, code)));
        QCOMPARE(lastToast(f), QStringLiteral("error: That vanity code is already taken."));
        // Two characters, one below the lower bound of three.
        QVERIFY(!await(f.runtime->serverSettings()->setVanityCode(otherServer, QStringLiteral("ab"))));
        QCOMPARE(lastToast(f), QStringLiteral("error: Vanity code must be 3-32 characters."));
    }

    // A member without the right sees the tab disabled; the service refuses the call anyway.
    void aMemberWithoutTheRightIsRefused()
    {
        auto owner = signInOwner();
        QVERIFY(owner);
        // Joining happens in a second client with its own runtime and stores, so what is checked
        // below is the member's view and not the owner's.
        auto member = joinAsMember(*owner);
        QVERIFY(member);
        ServerGeneralViewModel form;
        form.setServices(member->runtime->serverSettings(), member->runtime->servers(),
                         member->runtime->localizer());
        form.load(owner->serverId);
        QVERIFY(!form.canEdit());
        QVERIFY(!form.canSave());
        QCOMPARE(form.chipKey(), QStringLiteral("serverSettings.general.adminChip"));
        QCOMPARE(form.ownershipKey(), QStringLiteral("serverSettings.general.ownershipOther"));
        // Goes past the form, whose canSave is already false, so the refusal cannot be the form's
        // doing.
        QVERIFY(!await(
            member->runtime->serverSettings()->rename(owner->serverId, QStringLiteral("Ele geçirildi"))));
        QCOMPARE(lastToast(*member), QStringLiteral("error: You do not have permission for this action."));
        // The member's own store must still hold the old name after the refusal.
        QCOMPARE(member->runtime->servers()->server(owner->serverId)->name, QStringLiteral("Ayarlar"));
    }

    // The nickname replaces the member's entry; the mention preference shows at once and is
    // put back when the service refuses it.
    void ownPreferencesInAServer()
    {
        auto client = signInOwner();
        QVERIFY(client);
        Fixture& f = *client;
        ServerPreferencesViewModel prefs;
        // No server is passed in here: the view model works on the active one, which signIn has
        // waited for.
        prefs.setServices(f.runtime->serverSettings(), f.runtime->servers());
        QVERIFY(prefs.available());
        QCOMPARE(prefs.serverName(), QStringLiteral("Ayarlar"));
        QVERIFY(!prefs.canSaveNickname()); // nothing changed
        prefs.setNickname(QStringLiteral("  Kaptan  "));
        QVERIFY(prefs.canSaveNickname());
        await(prefs.runSaveNickname());
        // Looks at the member entry in the store first and at the form afterwards; both must hold
        // the trimmed name.
        QCOMPARE(ownMember(f).nickname.value_or(QString()), QStringLiteral("Kaptan"));
        QCOMPARE(prefs.nickname(), QStringLiteral("Kaptan"));
        QCOMPARE(lastToast(f), QStringLiteral("success: Your server nickname was updated."));
        prefs.setNickname(QString());
        await(prefs.runSaveNickname());
        // Saving an empty nickname clears it: the entry then has no value, rather than an empty
        // string.
        QVERIFY(!ownMember(f).nickname.has_value());

        QVERIFY(prefs.mentionsEnabled());
        // The view model is not told about this call, yet its value changes, so it reflects the
        // store and keeps no copy of its own that could go stale.
        QVERIFY(await(f.runtime->serverSettings()->setMentionsEnabled(f.serverId, false)));
        QVERIFY(!prefs.mentionsEnabled());
        // Makes the service answer the mention request of this server with status 500, to bring
        // about the refusal tested next.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "PUT"},
                  {"path", "/api/servers/" + f.serverId + "/membership/mentions"},
                  {"status", 500},
                  {"body", QJsonObject{}}});
        // The result is kept and not awaited yet, so that the next check sees the value set ahead
        // of the answer.
        auto toggled = f.runtime->serverSettings()->setMentionsEnabled(f.serverId, true);
        QVERIFY(prefs.mentionsEnabled()); // shown before the answer
        QVERIFY(!await(std::move(toggled)));
        // Back to off, the value saved before the refused attempt.
        QVERIFY(!prefs.mentionsEnabled());
        QCOMPARE(lastToast(f), QStringLiteral("error: The mention preference could not be saved"));
        // The same request is sent again below and has to succeed, so no fault may remain.
        http("DELETE", m_service.url("/__test/faults"));

        // A snapshot whose member list was read before the change was stored lands after it,
        // and does not undo it.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "GET"}, {"path", "/api/servers/" + f.serverId + "/members"}, {"delayMs", 500}});
        // Starts the counts afresh, so a count of one or more below means that a member request
        // has arrived since this point.
        http("DELETE", m_service.url("/__test/counters"));
        // Started but not awaited: the member list is requested now and its answer held for 500
        // ms, which leaves room for the change to be stored in between.
        auto snapshot = f.runtime->serverService()->refreshServerSnapshot(f.serverId);
        // Loads still in flight from the changes above may be counted too; every one is held.
        QTRY_VERIFY(http("GET", m_service.url("/__test/counters"))
                        .json()
                        .value("GET /api/servers/{serverId}/members")
                        .toInt() >= 1);
        // This answer comes while the member list is still on its way. Once the older list has
        // landed, the preference must still be on.
        QVERIFY(await(f.runtime->serverSettings()->setMentionsEnabled(f.serverId, true)));
        await(std::move(snapshot));
        QVERIFY(prefs.mentionsEnabled());
    }

    // The dialogs as the user meets them: the server menu opens the server settings, the
    // user panel's settings button the settings dialog.
    void dialogsOpenFromTheirMenus()
    {
        auto client = signInOwner(true);
        QVERIFY(client);
        Fixture& f = *client;
        QQuickWindow& window = *f.window;
        QTRY_VERIFY(isShown(window, "serverHeader"));
        QQuickItem* header = findItem(window.contentItem(), "serverHeader");
        // The point is relative to the header and is mapped to the scene, whose coordinates are
        // the window's, as mouseClick expects.
        QTest::mouseClick(&window, Qt::LeftButton, {}, header->mapToScene(QPointF(40, 20)).toPoint());
        QTRY_VERIFY(isShown(window, "serverMenuSettings"));
        // Menus take clicks once they have opened and laid their entries out.
        QTRY_VERIFY(f.runtime->rootItem()->findChild<QObject*>("serverMenu")->property("opened").toBool());
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("serverMenuSettings", window));
        QTRY_VERIFY(isShown(window, "serverGeneralTab"));
        QVERIFY(isShown(window, "serverSettingsTab_general"));
        QVERIFY(isShown(window, "serverSettingsTab_invites"));
        // The save button is enabled with the name as loaded; no edit is needed first.
        QTRY_VERIFY(findItem(window.contentItem(), "serverGeneralSave")->isEnabled());
        screenshot(window, QStringLiteral("server-settings-general"));
        // The summary's values are shown whole: a long date wraps inside its card.
        QQuickItem* createdCard = findItem(window.contentItem(), "summaryCard_createdAt");
        QVERIFY(createdCard);
        QQuickItem* created = findItem(createdCard, "summaryValue");
        // Relies on the new account's first server being the one shown, and on the client running
        // in English, since the same formatting is applied to both sides.
        QCOMPARE(created->property("text").toString(),
                 formatting::date(f.runtime->servers()->servers().first().createdAt, QStringLiteral("en")));
        QVERIFY(!created->property("truncated").toBool());
        // The lower edge is measured in the card's coordinates: text that wraps onto too many
        // lines would reach below the card's height.
        QVERIFY(
            created->mapRectToItem(createdCard, QRectF(0, 0, created->width(), created->height())).bottom() <=
            createdCard->height());
        // Half a pixel is allowed for rounding; anything wider would spill out sideways.
        QVERIFY(created->property("contentWidth").toReal() <= created->width() + 0.5);
        // The vanity field keeps only what a code may hold, as the user types.
        QQuickItem* vanity = findItem(window.contentItem(), "serverVanityFieldInput");
        QVERIFY(vanity);
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("serverVanityFieldInput", window));
        // Key events go to the item that has focus, so typing any earlier would lose letters.
        QTRY_VERIFY(vanity->hasActiveFocus());
        for (const char key : QByteArrayLiteral("My_Server!"))
            QTest::keyClick(&window, key);
        QTRY_COMPARE(vanity->property("text").toString(), QStringLiteral("my_server"));
        QVERIFY(findItem(window.contentItem(), "serverVanitySave")->isEnabled());
        QTest::keyClick(&window, Qt::Key_Escape);
        // Waits until the dialog has gone, so that the next click reaches the button and not a
        // dialog that is still closing.
        QTRY_VERIFY(!f.runtime->rootItem()
                         ->findChild<QObject*>("serverSettingsDialog")
                         ->property("visible")
                         .toBool());

        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("settingsTool", window));
        QTRY_VERIFY(isShown(window, "settingsTab_server"));
        // A popup's "opened" turns true only after its enter transition, later than "visible", so
        // the contents are in their final place.
        QTRY_VERIFY(
            f.runtime->rootItem()->findChild<QObject*>("settingsDialog")->property("opened").toBool());
        // The settings button opens the voice tab, which starts with the language choice.
        QQuickItem* language = findItem(window.contentItem(), "languageSelect");
        // The pointer is tested first, so a missing item fails the check instead of crashing it.
        QVERIFY(language && language->isVisible());
        QCOMPARE(language->property("currentIndex").toInt(), 2); // "en", as the fixture chose
        screenshot(window, QStringLiteral("settings-language"));
        // Choosing a language shows it as chosen, also after the dialog is opened again.
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("languageSelect", window));
        QTRY_VERIFY(isShown(window, "languageSelectOption_1"));
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("languageSelectOption_1", window));
        // The stored preference is checked before the control, so the choice has reached the
        // settings and not just the list.
        QTRY_COMPARE(f.runtime->settings()->localePreference(), QStringLiteral("tr"));
        QTRY_COMPARE(language->property("currentIndex").toInt(), 1);
        QCOMPARE(language->property("displayText").toString(), QStringLiteral("Türkçe"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(
            !f.runtime->rootItem()->findChild<QObject*>("settingsDialog")->property("visible").toBool());
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("settingsTool", window));
        QTRY_VERIFY(
            f.runtime->rootItem()->findChild<QObject*>("settingsDialog")->property("opened").toBool());
        QTRY_VERIFY(isShown(window, "languageSelect"));
        // Reads through the pointer found before the dialog was closed, so it relies on the dialog
        // keeping its contents while hidden.
        QCOMPARE(language->property("currentIndex").toInt(), 1);
        QCOMPARE(language->property("displayText").toString(), QStringLiteral("Türkçe"));
        screenshot(window, QStringLiteral("settings-language-tr"));
        // Set through the store this time, so the select has to follow a change it did not make.
        // The text checked further down is English as well.
        f.runtime->settings()->setLocalePreference(QStringLiteral("en"));
        QTRY_COMPARE(language->property("currentIndex").toInt(), 2);
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("settingsTab_server", window));
        QTRY_VERIFY(isShown(window, "serverPreferencesSection"));
        screenshot(window, QStringLiteral("settings-server-preferences"));
        QTest::mouseClick(&window, Qt::LeftButton, {}, settledCenter("settingsTab_app", window));
        QTRY_VERIFY(isShown(window, "appUpdatesPanel"));
        QVERIFY(findItem(window.contentItem(), "appUpdatesText")
                    ->property("text")
                    .toString()
                    .endsWith(QStringLiteral("updates will appear here."))); // no desktop host here
        screenshot(window, QStringLiteral("settings-app-updates"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!isShown(window, "appUpdatesPanel"));
    }

private:
    // One signed-in client. Runtime, window and auth come from ClientSession; the server id is
    // added because nearly every step here needs it.
    struct Fixture : ClientSession
    {
        QString serverId;
    };

    // A new owner of a new server "Ayarlar", signed in with it open.
    std::unique_ptr<Fixture> signInOwner(bool withWindow = false)
    {
        // Account and server are made through the API before the client signs in, so that its
        // first load already finds the server.
        const auto registered = registerAccount(m_service, uniqueName("o"));
        const AuthResponse auth = *AuthResponse::fromJson(registered.json());
        const QString serverId =
            httpJson("POST", m_service.api("/servers"), {{"name", "Ayarlar"}}, bearer(auth.accessToken))
                .json()
                .value("id")
                .toString();
        return signIn(auth, serverId, withWindow);
    }

    // Registers a second account, joins the owner's server with an invite made by the service's
    // test route, and signs in afterwards so that the first load includes the server. Gives null
    // when joining fails or the server does not load.
    std::unique_ptr<Fixture> joinAsMember(const Fixture& owner)
    {
        const auto registered = registerAccount(m_service, uniqueName("m"));
        const AuthResponse auth = *AuthResponse::fromJson(registered.json());
        const QString code =
            httpJson("POST", m_service.url("/__test/invites"), {{"serverId", owner.serverId}})
                .json()
                .value("code")
                .toString();
        if (http("POST", m_service.api("/invites/" + code + "/join"), {}, bearer(auth.accessToken)).status !=
            200)
            return nullptr;
        return signIn(auth, owner.serverId, false);
    }

    // Creates the client and holds the caller until it can be used. A null result means the server
    // was not ready within ten seconds, so callers check it before going on.
    std::unique_ptr<Fixture> signIn(const AuthResponse& auth, const QString& serverId, bool withWindow)
    {
        auto fixture = std::make_unique<Fixture>();
        Fixture& f = *fixture;
        f.serverId = serverId;
        f.create(m_service, withWindow);
        f.signIn(auth);
        // All three are needed: the server is the active one, its members are there for ownMember,
        // and the start is over, so it no longer changes the stores under the test.
        const auto loaded = [&f] {
            return f.runtime->servers()->activeServerId() == f.serverId &&
                   f.runtime->servers()->hasMembers(f.serverId) && !f.runtime->serverService()->starting();
        };
        // qWaitFor keeps processing events, which the client needs to receive its answers.
        if (!QTest::qWaitFor(loaded, 10000)) {
            qWarning() << "the server did not load";
            return nullptr;
        }
        return fixture;
    }

    // Type and message in one string, such as "success: Server settings updated", so one
    // comparison covers both. Without any toast the result is empty and matches no expectation.
    static QString lastToast(const Fixture& f)
    {
        const QList<Toast>& toasts = f.runtime->toasts()->toasts();
        return toasts.isEmpty() ? QString()
                                : toasts.last().type + QStringLiteral(": ") + toasts.last().message;
    }

    // Finds the signed-in user's entry by id. If the list does not hold it, a default entry is
    // returned.
    static MemberInfo ownMember(const Fixture& f)
    {
        for (const MemberInfo& member : f.runtime->servers()->members(f.serverId)) {
            if (member.userId == f.auth.user.id)
                return member;
        }
        return {};
    }

    // The centre of an item once it stops moving (popups lay out and move in after opening).
    static QPoint settledCenter(const char* name, QQuickWindow& window)
    {
        QQuickItem* item = findItem(window.contentItem(), QString::fromLatin1(name));
        // A missing item gives the point (0, 0) after no wait at all; the check following the
        // click is then what fails.
        if (!item)
            return {};
        // Waiting first also keeps the click from counting as a double click with the last one.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        // A start value no visible item is expected to have, so the first poll just records. Polls
        // of (100, 80), (100, 60) and (100, 60) settle on the third.
        QPointF center(-1, -1);
        const auto settled = [&] {
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            const bool same = now == center;
            center = now;
            return same;
        };
        // Still moving after two seconds is only warned about; the last centre seen is returned
        // and the click goes ahead.
        if (!QTest::qWaitFor(settled, 2000))
            qWarning() << name << "kept moving";
        return center.toPoint();
    }

    // A failed QVERIFY in here marks the test as failed but returns from this helper alone, so the
    // calling case carries on.
    static void screenshot(QQuickWindow& window, const QString& name)
    {
        QVERIFY(frameDrawn(window));
        QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
    }

    // Shared by all cases, so faults and counters set in one of them stay on the service until
    // they are cleared or used up.
    DevService m_service;
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
QTEST_MAIN(TestServerSettings)
#include "tst_server_settings.moc"
