/*
 * Runs the client against one development service, started in initTestCase(), and operates it
 * through its window with simulated clicks and keys. The tests with a window follow one path: they
 * get an account over HTTP, create a ClientSession, sign in, wait for the page, act, compare item
 * properties with the runtime's stores and theme, and log out. Views change after events and
 * network answers, so many states are polled with QTRY macros rather than read once.
 * presenceColours() and memberColumnChoice() use neither window nor service. Screenshots are saved
 * on the way, not compared.
 */
#include "client/community/ServerService.h"
#include "client/core/Theme.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ProfileModalStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/messaging/ChannelComposer.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/messaging/MentionEditor.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/MemberColumn.h"
#include "client/shell/QuickSwitcher.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QGlyphRun>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextLayout>
#include <functional>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Walks the visual tree depth first, root included, and appends to found without clearing it. The
// name must match exactly, so an empty name gathers the items that have none.
void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        collect(child, name, found);
}

QList<QQuickItem*> visibleItems(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> found;
    collect(window.contentItem(), name, found);
    // An item is dropped when it or any ancestor is hidden. Being scrolled or clipped out of sight
    // does not count as hidden.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](QQuickItem* each) {
                                   for (QQuickItem* up = each; up; up = up->parentItem()) {
                                       if (!up->isVisible())
                                           return true;
                                   }
                                   return false;
                               }),
                found.end());
    return found;
}

// Brings an item's own rectangle into scene coordinates, so that items with different parents can
// be compared.
QRectF sceneRect(QQuickItem* target)
{
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
}

// Types text into the focused item as a keyboard would, one character at a time.
void typeText(QQuickWindow& window, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes for letters are those of the capitals, so k is sent as Key_K while the
        // event's text stays k. Other characters, such as @ or ş, go with Key_unknown and are
        // carried by the text alone.
        Qt::Key key = Qt::Key_unknown;
        if (c == QLatin1Char(' '))
            key = Qt::Key_Space;
        else if (c.unicode() < 128 && c.isLetterOrNumber())
            key = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, &window, key, QString(c), Qt::NoModifier);
    }
}

// QVERIFY here returns from this function alone: a failure marks the test as failed, yet the
// caller runs on. The wait for a frame comes first so that the picture has the latest state.
void screenshot(QQuickWindow& window, const QString& name)
{
    QVERIFY(frameDrawn(window));
    QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
}

// The families the glyphs of `text` come from when drawn in `font`, and how many glyphs.
std::pair<QStringList, int> shaped(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    // Glyph runs exist only after a line has been laid out. A run has one font, so a text split
    // between two fonts yields two family entries, and a sequence the font cannot join yields more
    // than one glyph.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families << run.rawFont().familyName();
        glyphs += int(run.glyphIndexes().size());
    }
    return {families, glyphs};
}

// Any status but 200 gives an empty result, so callers verify it before use.
std::optional<AuthResponse> demoLogin(const DevService& service, const char* who = "ayse")
{
    const auto login = httpJson("POST", service.api("/auth/login"),
                                {{"identifier", QString::fromLatin1(who)}, {"password", "nivola-demo"}});
    return login.status == 200 ? AuthResponse::fromJson(login.json()) : std::nullopt;
}

} // namespace

// The signed-in page as a user meets it: the columns and their controls at both window sizes,
// presence drawn alike everywhere, the composer's suggestions, emoji, text menu and toasts, and
// formats that follow the language.
class TestWorkspaceView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Started once for the class, so what one test changes on the service is still there for
        // the next.
        m_service = std::make_unique<DevService>(DevService::Options{QStringLiteral(":memory:"), true});
        QVERIFY(m_service->start());
    }

    // One colour per presence in every dark theme, and a darker one on the light theme that reads
    // there; anything unknown is drawn as offline.
    void presenceColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        QTest::newRow("online") << "online"
                                << "#7bd3ff"
                                << "#075985";
        QTest::newRow("idle") << "idle"
                              << "#f6c760"
                              << "#92400e";
        QTest::newRow("dnd") << "dnd"
                             << "#ff8f8f"
                             << "#b91c1c";
        QTest::newRow("offline") << "offline"
                                 << "#8e97ab"
                                 << "#52565c";
        // A status the table does not know expects the same pair as offline.
        QTest::newRow("unknown") << "invisible"
                                 << "#8e97ab"
                                 << "#52565c";
        QTest::newRow("empty") << ""
                               << "#8e97ab"
                               << "#52565c";
    }
    void presenceColours()
    {
        QFETCH(QString, status);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        Theme theme(nullptr);
        // Goes through all theme names, so a new theme is measured against one of the two columns,
        // picked by isLight().
        for (const QString& name : Theme::themeNames()) {
            theme.setName(name);
            QCOMPARE(theme.presenceColor(status).name(), theme.isLight() ? light : dark);
        }
    }

    // Without a choice the member column follows the width; a choice holds at every width.
    void memberColumnChoice()
    {
        // With no choice made, 1208 shows the column and 828 hides it. The toggle at 828 then
        // turns it on and that holds at 1400; the toggle at 1400 turns it off and that holds at
        // 800.
        MemberColumn column;
        QSignalSpy changes(&column, &MemberColumn::shownChanged);
        column.setPageWidth(1280 - 72);
        QVERIFY(column.shown());
        column.setPageWidth(900 - 72);
        QVERIFY(!column.shown());
        column.toggle();
        QVERIFY(column.shown());
        column.setPageWidth(1400);
        QVERIFY(column.shown());
        column.toggle();
        QVERIFY(!column.shown());
        column.setPageWidth(800);
        QVERIFY(!column.shown());
        // Four widths and two toggles make six signals in all, although shown() differs from one
        // check to the next just three times: the signal also comes when the answer stays the
        // same.
        QCOMPARE(changes.count(), 6);
    }

    void columnsAndPresence_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        // One row on each side of the width of 1100 that the test uses to tell wide from narrow,
        // each with another language and theme.
        QTest::newRow("1280 en amber") << QSize(1280, 800) << "en"
                                       << "amber";
        QTest::newRow("900 tr gunisigi") << QSize(900, 600) << "tr"
                                         << "gunisigi";
    }
    void columnsAndPresence()
    {
        QFETCH(QSize, size);
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        const auto auth = demoLogin(*m_service);
        QVERIFY(auth);
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        window.resize(size);
        ClientRuntime& runtime = *session.runtime;
        // Set before signing in, so the page comes up in this language and theme.
        runtime.settings()->setLocalePreference(locale);
        runtime.settings()->setTheme(theme);
        session.signIn(*auth);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        QTRY_VERIFY(shown(window, "channelTree"));
        const QString suffix = QStringLiteral("%1-%2-%3").arg(size.width()).arg(locale, theme);

        // The channel list ends where the user panel begins, also scrolled to its end and after
        // the side column was built again (friends and back), so its last rows take their own
        // clicks.
        const QString serverId = runtime.servers()->activeServerId();
        runtime.serverService()->showFriends();
        QTRY_VERIFY(!shown(window, "channelTree"));
        runtime.serverService()->open(serverId);
        QTRY_VERIFY(shown(window, "channelTree"));
        // Looked up after the way to the friends and back, because an item of the earlier side
        // column may be gone by then.
        QQuickItem* tree = item(window, "channelTree");
        QQuickItem* panel = item(window, "userPanel");
        QTRY_VERIFY(tree->property("count").toInt() > 10);
        // Scrolled as far as it goes, as a wheel would (the list's own estimate of its end can
        // fall short while rows of different heights are still unseen).
        QTRY_VERIFY2(
            [tree] {
                // The largest contentY: with an origin of 0, a content height of 1000, a bottom
                // margin of 20 and a view 600 high it is 420. It is worked out anew on each try
                // because the content height can change as rows come into being.
                const qreal end = tree->property("originY").toReal() +
                                  tree->property("contentHeight").toReal() +
                                  tree->property("bottomMargin").toReal() - tree->height();
                tree->setProperty("contentY", end);
                return tree->property("atYEnd").toBool();
            }(),
            "the channel list does not reach its end");
        const qreal panelTop = sceneRect(panel).top();
        QVERIFY2(sceneRect(tree).bottom() <= panelTop + 0.5,
                 qPrintable(QStringLiteral("list ends at %1, panel starts at %2")
                                .arg(sceneRect(tree).bottom())
                                .arg(panelTop)));
        QQuickItem* lastRow = nullptr;
        // Takes the visible row furthest down in the scene, as the order of child items need not
        // be that of the rows. A std::function is used because the lambda calls itself.
        const std::function<void(QQuickItem*)> findLast = [&](QQuickItem* root) {
            if (root->objectName().startsWith(QStringLiteral("channelRow_")) && root->isVisible() &&
                (!lastRow || sceneRect(root).top() > sceneRect(lastRow).top()))
                lastRow = root;
            for (QQuickItem* child : root->childItems())
                findLast(child);
        };
        findLast(tree);
        QVERIFY(lastRow);
        QVERIFY(sceneRect(lastRow).bottom() <= panelTop + 0.5);
        screenshot(window, QStringLiteral("workspace-list-end-") + suffix);

        // Presence: the own dot, the presence button and the member list use the one table.
        const Theme& colours = *runtime.theme();
        QTRY_COMPARE(item(window, "ownPresenceDot")->property("color").value<QColor>(),
                     colours.presenceColor(QStringLiteral("online")));

        // The member column: shown on wide pages, hidden on narrow ones, and the header's
        // toggle brings it back or puts it away.
        const bool wide = size.width() >= 1100;
        QQuickItem* toggle = item(window, "memberListToggle");
        QVERIFY(toggle && toggle->isVisible());
        QTRY_COMPARE(shown(window, "memberColumn"), wide);
        const auto toggleName = [toggle] { return toggle->property("label").toString(); };
        const QString show = runtime.localizer()->translate(QStringLiteral("app.page.memberList.show"));
        const QString hide = runtime.localizer()->translate(QStringLiteral("app.page.memberList.hide"));
        // Were a translation missing or both texts equal, the label checks below would prove
        // nothing.
        QVERIFY(show != QStringLiteral("app.page.memberList.show") && show != hide);
        // The label names what a click would do, so a shown column goes with hide.
        QCOMPARE(toggleName(), wide ? hide : show);
        // On a narrow page the click is needed here to bring the column out; from then on both
        // sizes go on with a shown column.
        if (!wide) {
            screenshot(window, QStringLiteral("workspace-members-hidden-") + suffix);
            click(window, toggle);
            QTRY_VERIFY(shown(window, "memberColumn"));
            QCOMPARE(toggleName(), hide);
        }
        QTRY_VERIFY(item(window, "memberList")->property("count").toInt() > 20);
        QList<QQuickItem*> dots;
        // The assignment sits inside the polled condition, so dots ends up with the list of the
        // try that passed. The model's count alone would not do, as the dots appear with the rows
        // drawn.
        QTRY_VERIFY((dots = visibleItems(window, QStringLiteral("memberPresenceDot"))).size() > 5);
        // Online must come first: the loop below takes table.first() for it.
        const QList<QColor> table{
            colours.presenceColor(QStringLiteral("online")), colours.presenceColor(QStringLiteral("idle")),
            colours.presenceColor(QStringLiteral("dnd")), colours.presenceColor(QStringLiteral("offline"))};
        bool anyOnline = false;
        for (QQuickItem* dot : dots) {
            const QColor colour = dot->property("color").value<QColor>();
            QVERIFY2(table.contains(colour), qPrintable(colour.name()));
            anyOnline = anyOnline || colour == table.first();
        }
        QVERIFY(anyOnline); // at least the signed-in user
        screenshot(window, QStringLiteral("workspace-members-shown-") + suffix);
        // The column is shown at either size by now, so this click hides it. The wide page has yet
        // to prove the way back, which the narrow one did above.
        click(window, toggle);
        QTRY_VERIFY(!shown(window, "memberColumn"));
        QCOMPARE(toggleName(), show);
        if (wide) {
            screenshot(window, QStringLiteral("workspace-members-hidden-") + suffix);
            click(window, toggle);
            QTRY_VERIFY(shown(window, "memberColumn"));
        }
        // The session object is a local, so the logout has to finish before it goes.
        await(runtime.session()->logout());
    }

    // The avatar opens the user's own profile, not the settings; the names open the settings on
    // the profile section.
    void userPanelOpensTheOwnProfile()
    {
        const auto auth = demoLogin(*m_service);
        QVERIFY(auth);
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        session.signIn(*auth);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        // Searched among the QObject children rather than the visual items, and expected there
        // even while the dialog is closed.
        QObject* settings = runtime.rootItem()->findChild<QObject*>(QStringLiteral("settingsDialog"));
        QVERIFY(settings);

        QSignalSpy profiles(runtime.profileModal(), &ProfileModalStore::profileChanged);
        click(window, item(window, "ownAvatar"));
        QTRY_COMPARE(profiles.count(), 1);
        QCOMPARE(runtime.profileModal()->profile().value("userId").toString(), auth->user.id);
        QCOMPARE(runtime.profileModal()->profile().value("serverId").toString(),
                 runtime.servers()->activeServerId());
        // The click has been handled in full (the profile came), and nothing it posted opens the
        // settings either.
        QVERIFY(postedEventsDelivered());
        QVERIFY(!settings->property("visible").toBool());

        click(window, item(window, "ownName"));
        QTRY_VERIFY(settings->property("opened").toBool());
        QTRY_VERIFY(shown(window, "settingsTab_profile"));
        // Being shown is not enough, since a tab can be visible while another section is open;
        // current tells that it is the chosen one.
        QVERIFY(item(window, "settingsTab_profile")->property("current").toBool());
        await(runtime.session()->logout());
    }

    // A server without a text channel: the waiting panel says there is no active channel.
    void waitingPanelWithoutAChannel()
    {
        // A fresh account with a server of its own, so removing channels leaves the demo community
        // of the other tests alone.
        const auto registered = registerAccount(*m_service, uniqueName("w"));
        const auto auth = AuthResponse::fromJson(registered.json());
        QVERIFY(auth);
        const QString serverId =
            httpJson("POST", m_service->api("/servers"), {{"name", "Boş"}}, bearer(auth->accessToken))
                .json()
                .value("id")
                .toString();
        const QJsonArray channels =
            http("GET", m_service->api("/servers/" + serverId + "/channels"), {}, bearer(auth->accessToken))
                .document()
                .array();
        // The new server is cleared of text channels over HTTP before the client starts, so the
        // client's first load finds none; channels of other types stay.
        for (const QJsonValue& channel : channels) {
            if (channel.toObject().value("type").toString() == QLatin1String("text"))
                QCOMPARE(http("DELETE",
                              m_service->api("/servers/" + serverId + "/channels/" +
                                             channel.toObject().value("id").toString()),
                              {}, bearer(auth->accessToken))
                             .status,
                         204);
        }
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        session.signIn(*auth);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "channelWaiting"), 10000);
        QCOMPARE(session.runtime->servers()->activeChannelId(), QString());
        QList<QQuickItem*> texts;
        // QString() selects the panel's items without an object name, so a text item that gets a
        // name would no longer be found.
        collect(item(window, "channelWaiting"), QString(), texts);
        const QString expected = session.runtime->localizer()->translate(
            QStringLiteral("app.page.channelContent.noActiveChannel"));
        QVERIFY(std::any_of(texts.begin(), texts.end(), [&expected](QQuickItem* each) {
            return each->property("text").toString().contains(expected);
        }));
        screenshot(window, QStringLiteral("workspace-waiting-1280-en"));
        await(session.runtime->session()->logout());
    }

    // The composer: mention suggestions with presence, colour emoji, the text menu, toasts that
    // leave its controls free, and times that follow the language.
    void composer()
    {
        const auto auth = demoLogin(*m_service);
        QVERIFY(auth);
        ClientSession session;
        session.create(*m_service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        session.signIn(*auth);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        // The busy general channel of the demo community.
        QString general;
        for (const ChannelInfo& channel : runtime.servers()->channels(runtime.servers()->activeServerId())) {
            if (channel.name == QLatin1String("genel"))
                general = channel.id;
        }
        QVERIFY(!general.isEmpty());
        runtime.serverService()->selectChannel(general);
        ChannelTimeline& timeline = *runtime.timeline();
        QTRY_COMPARE(timeline.channelId(), general);
        // The times checked near the end need messages on screen, so the test waits until the
        // history is loaded and more than five are there.
        QTRY_VERIFY(timeline.attached() && !timeline.loading() && timeline.listModel()->count() > 5);
        QQuickItem* input = item(window, "composerInput");
        QTRY_VERIFY(input->hasActiveFocus());
        MentionEditor& editor = *runtime.composer()->editor();

        // Mention suggestions of users carry the member's presence dot.
        QString prefix;
        // Picks another member who can be mentioned and whose name begins with an ASCII letter,
        // which typeText() can send as a real key. A display name of Tester would give Te, and @Te
        // is typed.
        for (const MemberInfo& member : runtime.servers()->members(runtime.servers()->activeServerId())) {
            if (member.userId != auth->user.id && member.mentionsEnabled && !member.displayName.isEmpty() &&
                member.displayName.at(0).unicode() < 128 && member.displayName.at(0).isLetter()) {
                prefix = member.displayName.left(2);
                break;
            }
        }
        QVERIFY(!prefix.isEmpty());
        typeText(window, QStringLiteral("@") + prefix);
        QTRY_VERIFY(shown(window, "composerSuggestions"));
        QTRY_VERIFY(shown(window, "mentionSuggestion_0"));
        // The expected colour comes from the status in the same suggestion, so the check does not
        // depend on who is listed first.
        const QVariantMap first = editor.suggestions().first().toMap();
        QCOMPARE(first.value("section").toString(), QStringLiteral("users"));
        QQuickItem* dot = findItem(item(window, "mentionSuggestion_0"), "suggestionPresenceDot");
        QVERIFY(dot && dot->isVisible());
        QCOMPARE(dot->property("color").value<QColor>(),
                 runtime.theme()->presenceColor(first.value("status").toString()));

        // A toast leaves the composer's controls free, its open suggestions included.
        runtime.toasts()->error(QStringLiteral("Message could not be sent"));
        QTRY_VERIFY(shown(window, "toast_error"));
        // Returns the names of the covered controls, so a failed comparison tells which they are;
        // an empty string means none. Controls that are missing or hidden are passed over, which
        // lets the same check serve after the suggestions close.
        const auto overlapsComposer = [&window](QQuickItem* toast) {
            QStringList hit;
            for (const char* name : {"composerSuggestions", "composerInput", "emojiButton", "sendButton"}) {
                QQuickItem* control = item(window, QString::fromLatin1(name));
                if (control && control->isVisible() && sceneRect(toast).intersects(sceneRect(control)))
                    hit << QString::fromLatin1(name);
            }
            return hit.join(QLatin1Char(' '));
        };
        QTRY_COMPARE(overlapsComposer(item(window, "toast_error")), QString());
        screenshot(window, QStringLiteral("composer-toast-suggestions-1280-en"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(window, "composerSuggestions"));
        QTRY_COMPARE(overlapsComposer(item(window, "toast_error")), QString());
        screenshot(window, QStringLiteral("composer-toast-1280-en"));
        window.resize(900, 600);
        QTRY_COMPARE(overlapsComposer(item(window, "toast_error")), QString());
        screenshot(window, QStringLiteral("composer-toast-900-en"));
        window.resize(1280, 800);

        // The text menu of the message box: select all, cut, paste.
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Delete);
        QTRY_COMPARE(editor.text(), QString());
        typeText(window, QStringLiteral("kes beni"));
        QTRY_COMPARE(editor.text(), QStringLiteral("kes beni"));
        // A failed check in here returns from the lambda alone, so the test goes on to the
        // comparison after the call.
        const auto menuEntry = [&](const char* entry) {
            // A user's pause between clicks, so that two clicks are not taken for a double click.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
            click(window, input, Qt::RightButton);
            QTRY_VERIFY(shown(window, QString::fromLatin1(entry)));
            QQuickItem* target = item(window, QString::fromLatin1(entry));
            QTRY_VERIFY(target->isEnabled());
            QVERIFY(frameDrawn(window)); // the open menu is laid out where the click goes
            click(window, target);
            QTRY_VERIFY(!shown(window, QString::fromLatin1(entry)));
        };
        // The three entries build on each other: select all makes the selection that cut takes,
        // and cut fills the clipboard that paste reads.
        menuEntry("textMenuSelectAll");
        QTRY_COMPARE(input->property("selectedText").toString(), QStringLiteral("kes beni"));
        menuEntry("textMenuCut");
        QTRY_COMPARE(input->property("text").toString(), QString());
        QTRY_COMPARE(editor.text(), QString());
        menuEntry("textMenuPaste");
        QTRY_COMPARE(input->property("text").toString(), QStringLiteral("kes beni"));
        QTRY_COMPARE(editor.text(), QStringLiteral("kes beni"));
        screenshot(window, QStringLiteral("composer-text-menu-1280-en"));

        // The emoji grid draws every emoji, joined sequences included, in the colour emoji font.
        click(window, item(window, "emojiButton"));
        QTRY_VERIFY(shown(window, "emoji_47"));
        const QStringList emojis = ChannelComposer::emojis();
        for (int i = 0; i < emojis.size(); ++i) {
            QQuickItem* glyph = findItem(item(window, QStringLiteral("emoji_%1").arg(i)), "emojiGlyph");
            QVERIFY(glyph);
            QCOMPARE(glyph->property("text").toString(), runtime.theme()->emojiText(emojis.at(i)));
            const QFont font = glyph->property("font").value<QFont>();
            // One family entry and one glyph are expected. A fallback font would add or change a
            // family, and a sequence drawn as separate pictures would give two or more glyphs.
            const auto [families, glyphs] = shaped(glyph->property("text").toString(), font);
            QVERIFY2(families == QStringList{Theme::emojiFamily()},
                     qPrintable(emojis.at(i) + QLatin1Char(' ') + families.join(QLatin1Char(','))));
            QCOMPARE(glyphs, 1);
            // This sequence does not depend on i, so it is tried once, with the font of the first
            // grid item.
            if (i == 0) {
                const QString rainbowFlag =
                    QString::fromUtf8("\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88");
                const auto [flagFamilies, flagGlyphs] = shaped(runtime.theme()->emojiText(rainbowFlag), font);
                QCOMPARE(flagFamilies, QStringList{Theme::emojiFamily()});
                QCOMPARE(flagGlyphs, 1);
            }
        }
        screenshot(window, QStringLiteral("composer-emoji-1280-en"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(window, "emoji_47"));

        // Times on screen change format with the language at once.
        QList<QQuickItem*> times;
        QTRY_VERIFY(!(times = visibleItems(window, QStringLiteral("messageTime"))).isEmpty());
        QHash<QQuickItem*, QString> createdAt;
        // Climbs from each time label to its messageRow_ ancestor, cuts the id from the object
        // name (messageRow_42 gives 42) and remembers that message's creation time. Labels outside
        // such a row are left out; the check after the loop makes sure that at least one was
        // found.
        for (QQuickItem* time : times) {
            for (QQuickItem* up = time; up; up = up->parentItem()) {
                if (up->objectName().startsWith(QStringLiteral("messageRow_"))) {
                    const QString id = up->objectName().mid(int(qstrlen("messageRow_")));
                    const auto& messages = timeline.listModel()->messages();
                    const auto found = std::find_if(messages.begin(), messages.end(),
                                                    [&id](const ChannelMessage& m) { return m.id == id; });
                    QVERIFY(found != messages.end());
                    createdAt.insert(time, found->createdAt);
                    break;
                }
            }
        }
        QVERIFY(!createdAt.isEmpty());
        for (auto it = createdAt.cbegin(); it != createdAt.cend(); ++it)
            QCOMPARE(it.key()->property("text").toString(),
                     formatting::dateTime(it.value(), QStringLiteral("en")));
        // The same label items are read again after the switch, so their text has to change in
        // place, without the rows being built anew.
        runtime.settings()->setLocalePreference(QStringLiteral("tr"));
        for (auto it = createdAt.cbegin(); it != createdAt.cend(); ++it) {
            // Were both formats alike for this time, the comparison after it could pass without
            // any change on screen.
            QVERIFY(formatting::dateTime(it.value(), QStringLiteral("tr")) !=
                    formatting::dateTime(it.value(), QStringLiteral("en")));
            QTRY_COMPARE(it.key()->property("text").toString(),
                         formatting::dateTime(it.value(), QStringLiteral("tr")));
        }
        screenshot(window, QStringLiteral("composer-times-tr-1280"));
        runtime.settings()->setLocalePreference(QStringLiteral("en"));

        // The quick switcher's search box has the text menu too.
        runtime.quickSwitcher()->toggle();
        QTRY_VERIFY(shown(window, "quickSwitcherInput"));
        // A user's pause between clicks, so that two clicks are not taken for a double click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        click(window, item(window, "quickSwitcherInput"), Qt::RightButton);
        // The composer's menu was seen to close above, so an entry shown now comes from this
        // click.
        QTRY_VERIFY(shown(window, "textMenuPaste"));
        QTest::keyClick(&window, Qt::Key_Escape);
        await(runtime.session()->logout());
    }

private:
    // Created in initTestCase() and kept until the test object goes, so it outlives the sessions,
    // which are locals of the tests.
    std::unique_ptr<DevService> m_service;
};

// Windows, fonts and styleHints() need a GUI application, which QTEST_MAIN sets up here, unlike
// the guiless variant.
QTEST_MAIN(TestWorkspaceView)
#include "tst_workspace_view.moc"
