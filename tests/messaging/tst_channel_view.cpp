#include "client/community/ServerService.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ExternalLinkStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/messaging/ChannelComposer.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/shell/ClientRuntime.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubMarker.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickWindow>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Types text into the focused item as a keyboard would, one character at a time.
void typeText(QQuickWindow& window, const QString& text)
{
    for (const QChar c : text) {
        Qt::Key key = Qt::Key_unknown;
        if (c == QLatin1Char(' '))
            key = Qt::Key_Space;
        else if (c.unicode() < 128 && c.isLetterOrNumber())
            key = Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, &window, key, QString(c), Qt::NoModifier);
    }
}

// The items named `name` under `root`.
void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        collect(child, name, found);
}

bool anyShown(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> found;
    collect(window.contentItem(), name, found);
    return std::any_of(found.begin(), found.end(), [](QQuickItem* each) { return each->isVisible(); });
}

void screenshot(QQuickWindow& window, const QString& name)
{
    QVERIFY(postedEventsDelivered());
    QVERIFY(frameDrawn(window));
    QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
}

// The demo user "ayse" of a service seeded with the demo data.
std::optional<AuthResponse> demoLogin(const DevService& service)
{
    const auto login =
        httpJson("POST", service.api("/auth/login"), {{"identifier", "ayse"}, {"password", "nivola-demo"}});
    return login.status == 200 ? AuthResponse::fromJson(login.json()) : std::nullopt;
}

// The demo user signed in on a window of its own, the channel view shown.
bool showDemoWorkspace(const DevService& service, ClientSession& session)
{
    const std::optional<AuthResponse> login = demoLogin(service);
    if (!login)
        return false;
    session.create(service, true);
    await(session.runtime->session()->setAuth(*login));
    return QTest::qWaitFor([&session] { return shown(*session.window, "textChannelView"); }, 10000);
}

// The id of the active server's channel called `name`.
QString channelNamed(const ClientRuntime& runtime, const QString& name)
{
    for (const ChannelInfo& channel : runtime.servers()->channels(runtime.servers()->activeServerId())) {
        if (channel.name == name)
            return channel.id;
    }
    return {};
}

} // namespace

// The text channel view against the local service: what is typed in the composer reaches the
// timeline once through the hub, mentions chosen from the suggestions become tokens and pills,
// messages are edited in place and deleted after a confirmation, and links go through the
// external-link dialog.
class TestChannelView : public QObject
{
    Q_OBJECT
private slots:
    void composeEditDeleteAndLinks()
    {
        DevService service;
        QVERIFY(service.start());
        const auto owner = AuthResponse::fromJson(registerAccount(service, uniqueName("a")).json());
        const auto guest = AuthResponse::fromJson(registerAccount(service, uniqueName("b")).json());
        QVERIFY(owner && guest);
        const QString serverId =
            httpJson("POST", service.api("/servers"), {{"name", "Görünüm"}}, bearer(owner->accessToken))
                .json()
                .value("id")
                .toString();
        const QString code = httpJson("POST", service.url("/__test/invites"), {{"serverId", serverId}})
                                 .json()
                                 .value("code")
                                 .toString();
        QCOMPARE(
            http("POST", service.api("/invites/" + code + "/join"), {}, bearer(guest->accessToken)).status,
            200);

        ClientSession session;
        session.create(service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        await(runtime.session()->setAuth(*owner));
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        ChannelTimeline& timeline = *runtime.timeline();
        QTRY_VERIFY(timeline.attached() && !timeline.channelId().isEmpty());
        QTRY_COMPARE(runtime.hub()->groups().joinedChannelId, std::optional<QString>(timeline.channelId()));
        QTRY_VERIFY(!timeline.loading());
        MessageListModel& model = *timeline.listModel();
        const auto countOf = [&model](const QString& content) {
            int count = 0;
            for (const ChannelMessage& message : model.messages())
                count += message.content == content ? 1 : 0;
            return count;
        };

        QQuickItem* input = item(window, "composerInput");
        QVERIFY(input);
        QTRY_VERIFY(input->hasActiveFocus());

        // Enter sends; the message shows once, from the hub's echo.
        typeText(window, QStringLiteral("merhaba dünya"));
        QCOMPARE(runtime.composer()->editor()->text(), QStringLiteral("merhaba dünya"));
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(countOf(QStringLiteral("merhaba dünya")), 1);
        QTRY_COMPARE(input->property("text").toString(), QString());
        // The send's answer is in, and so is everything the hub sent before a later marker: a
        // second copy would be in the list by now.
        QTRY_VERIFY(!runtime.composer()->sending());
        QVERIFY(hubCaughtUp(service, *runtime.hub(), owner->user.id));
        QCOMPARE(countOf(QStringLiteral("merhaba dünya")), 1);
        const QString firstId = model.messages().last().id;
        QTRY_VERIFY(shown(window, "messageRow_" + firstId));

        // Shift+Enter is a new line inside the message.
        typeText(window, QStringLiteral("bir"));
        QTest::keyClick(&window, Qt::Key_Return, Qt::ShiftModifier);
        typeText(window, QStringLiteral("iki"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("bir\niki"));
        QCOMPARE(runtime.composer()->editor()->text(), QStringLiteral("bir\niki"));
        QVERIFY(model.messages().last().content != QStringLiteral("bir\niki"));
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(countOf(QStringLiteral("bir\niki")), 1);
        // The echo can come before the send's own answer, which gives the box its focus back;
        // the next keys wait for it.
        QTRY_VERIFY(!runtime.composer()->sending());

        // A mention chosen with the keyboard goes out as a token and comes back as a pill.
        typeText(window, QStringLiteral("selam @") + guest->user.displayName.left(3));
        QTRY_VERIFY(shown(window, "composerSuggestions"));
        QTest::keyClick(&window, Qt::Key_Down);
        QTest::keyClick(&window, Qt::Key_Up);
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(!shown(window, "composerSuggestions"));
        QCOMPARE(input->property("text").toString(), "selam @" + guest->user.displayName + " ");
        typeText(window, QStringLiteral("!"));
        QTest::keyClick(&window, Qt::Key_Return);
        const QString mentioned = "selam <@" + guest->user.id + "> !";
        QTRY_COMPARE(countOf(mentioned), 1);
        QTRY_VERIFY(!runtime.composer()->sending());
        const QString mentionId = model.messages().last().id;
        QTRY_VERIFY(shown(window, "messageRow_" + mentionId));
        QList<QQuickItem*> pills;
        collect(item(window, "messageRow_" + mentionId), QStringLiteral("userPill"), pills);
        QCOMPARE(pills.size(), 1);
        QVERIFY(pills.first()->isVisible());
        QStringList pillTexts;
        for (QQuickItem* child : pills.first()->childItems()) {
            if (child->isVisible() && !child->property("text").toString().isEmpty())
                pillTexts << child->property("text").toString();
        }
        QCOMPARE(pillTexts, QStringList{"@" + guest->user.displayName});

        // Editing in place from the keyboard: the list's current message, E, then Enter saves.
        QQuickItem* list = item(window, "messageList");
        list->forceActiveFocus();
        list->setProperty("currentIndex", model.indexOfMessage(firstId));
        QTest::keyClick(&window, Qt::Key_E);
        QTRY_COMPARE(timeline.editingMessageId(), firstId);
        QTRY_VERIFY(item(window, "messageRow_" + firstId) &&
                    findItem(item(window, "messageRow_" + firstId), "messageEditInput")->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_End);
        typeText(window, QStringLiteral("!"));
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_VERIFY(timeline.editingMessageId().isEmpty());
        QTRY_COMPARE(model.messages().at(model.indexOfMessage(firstId)).content,
                     QStringLiteral("merhaba dünya!"));
        QTRY_VERIFY(findItem(item(window, "messageRow_" + firstId), "editedMark")->isVisible());
        // "Edited" opens the history: the current text, then the earlier one.
        click(window, findItem(item(window, "messageRow_" + firstId), "editedMark"));
        QTRY_VERIFY(shown(window, "revision_0"));
        QCOMPARE(item(window, "revisionCurrent")->property("text").toString(),
                 QStringLiteral("merhaba dünya!"));
        QList<QQuickItem*> revisionTexts;
        collect(item(window, "revision_0"), QString(), revisionTexts);
        QVERIFY(std::any_of(revisionTexts.begin(), revisionTexts.end(), [](QQuickItem* each) {
            return each->property("text").toString() == QStringLiteral("merhaba dünya");
        }));
        click(window, item(window, "editHistoryClose"));
        QTRY_VERIFY(!shown(window, "editHistoryClose"));

        // Deleting asks first; cancelling keeps the message, confirming removes it.
        QQuickItem* row = item(window, "messageRow_" + mentionId);
        QTest::mouseMove(&window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(findItem(row, "messageAction_delete") &&
                    findItem(row, "messageAction_delete")->isVisible());
        QVERIFY(findItem(row, "messageAction_edit")->isVisible());
        click(window, findItem(row, "messageAction_delete"));
        QTRY_VERIFY(shown(window, "messageDeleteConfirm"));
        click(window, item(window, "messageDeleteCancel"));
        QTRY_VERIFY(!shown(window, "messageDeleteConfirm"));
        QCOMPARE(model.indexOfMessage(mentionId) >= 0, true);
        QTest::mouseMove(&window, QPoint(5, 5));
        QTest::mouseMove(&window, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(findItem(row, "messageAction_delete")->isVisible());
        click(window, findItem(row, "messageAction_delete"));
        QTRY_VERIFY(shown(window, "messageDeleteConfirm"));
        click(window, item(window, "messageDeleteConfirm"));
        QTRY_COMPARE(model.indexOfMessage(mentionId), -1);
        QTRY_VERIFY(!item(window, "messageRow_" + mentionId));

        // A link in a message opens the confirmation dialog, never the browser directly.
        const QString link = QStringLiteral("https://örnek.test/wiki/Çay_(içecek)");
        item(window, "composerInput")->forceActiveFocus();
        typeText(window, QStringLiteral("bak ") + link + QStringLiteral("."));
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(countOf("bak " + link + "."), 1);
        QTRY_VERIFY(!runtime.composer()->sending());
        const QString linkId = model.messages().last().id;
        QTRY_VERIFY(shown(window, "messageRow_" + linkId));
        QList<QQuickItem*> links;
        collect(item(window, "messageRow_" + linkId), QStringLiteral("messageLink"), links);
        QCOMPARE(links.size(), 1);
        QVERIFY(!shown(window, "externalLinkOpen"));
        click(window, links.first());
        QTRY_VERIFY(shown(window, "externalLinkOpen"));
        QCOMPARE(runtime.externalLinks()->pendingLink().value("url").toString(), link);
        QTest::keyClick(&window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(window, "externalLinkOpen"));

        // Line breaks hold in a text with a mention or a link, as they do in plain text.
        for (const QString& text :
             {"<@" + guest->user.id + "> ilk\nikinci", QStringLiteral("https://a.test/x ilk\nikinci"),
              QStringLiteral("https://a.test/x ilk\n\nikinci")}) {
            QCOMPARE(http("POST", service.api("/channels/" + timeline.channelId() + "/messages"),
                          QJsonDocument(QJsonObject{{"content", text}}).toJson(),
                          {{"Authorization", "Bearer " + guest->accessToken.toUtf8()},
                           {"Content-Type", "application/json"}})
                         .status,
                     200);
            QTRY_VERIFY(!model.messages().isEmpty() && model.messages().last().content == text);
            const QString brokenId = model.messages().last().id;
            QTRY_VERIFY(shown(window, "messageRow_" + brokenId));
            QList<QQuickItem*> pieces;
            collect(findItem(item(window, "messageRow_" + brokenId), "messageContent"), QString(), pieces);
            const auto lineOf = [&pieces](const QString& word) -> QQuickItem* {
                for (QQuickItem* piece : pieces) {
                    if (piece->isVisible() && piece->property("text").toString().trimmed() == word)
                        return piece;
                }
                return nullptr;
            };
            QTRY_VERIFY(lineOf("ilk") && lineOf("ikinci"));
            QQuickItem* first = lineOf("ilk");
            QQuickItem* second = lineOf("ikinci");
            // A blank line between them stays a line's height.
            const qreal gap = text.contains(QStringLiteral("\n\n")) ? first->height() - 1 : -1;
            const qreal firstBottom = first->mapToScene(QPointF(0, first->height())).y();
            QVERIFY2(
                second->mapToScene(QPointF(0, 0)).y() >= firstBottom + gap,
                qPrintable(
                    QStringLiteral("%1 / %2").arg(firstBottom).arg(second->mapToScene(QPointF(0, 0)).y())));
            QCOMPARE(second->mapToScene(QPointF(0, 0)).x(),
                     findItem(item(window, "messageRow_" + brokenId), "messageContent")
                         ->mapToScene(QPointF(0, 0))
                         .x());
        }

        // The emoji grid puts its pick at the caret and gives the box its focus back.
        item(window, "composerInput")->forceActiveFocus();
        typeText(window, QStringLiteral("ok "));
        click(window, item(window, "emojiButton"));
        QTRY_VERIFY(shown(window, "emoji_47"));
        click(window, item(window, "emoji_0"));
        QTRY_VERIFY(!shown(window, "emoji_47"));
        QCOMPARE(runtime.composer()->editor()->text(), QStringLiteral("ok 😀"));
        QTRY_VERIFY(item(window, "composerInput")->hasActiveFocus());
        QCOMPARE(item(window, "composerInput")->property("text").toString(), QStringLiteral("ok 😀"));

        // Long and unusual text wraps inside the row: a word longer than a line, right-to-left
        // text, zero-width characters, a mention and 4,000 characters in all.
        QString longText = QString(600, QLatin1Char('W')) +
                           QStringLiteral(" مرحبا بالعالم \u200b\u200d\u2066x ") + "<@" + guest->user.id +
                           "> ";
        while (longText.size() < 4000)
            longText += QStringLiteral("uzun satır ");
        longText.truncate(4000);
        const QString plainLong = QString(4000, QChar(0x05D0)); // one right-to-left word, no mention
        for (const QString& text : {longText, plainLong}) {
            QCOMPARE(http("POST", service.api("/channels/" + timeline.channelId() + "/messages"),
                          QJsonDocument(QJsonObject{{"content", text}}).toJson(),
                          {{"Authorization", "Bearer " + guest->accessToken.toUtf8()},
                           {"Content-Type", "application/json"}})
                         .status,
                     200);
            QTRY_VERIFY(!model.messages().isEmpty() && model.messages().last().content == text);
            const QString longId = model.messages().last().id;
            QTRY_VERIFY(shown(window, "messageRow_" + longId));
            QQuickItem* longRow = item(window, "messageRow_" + longId);
            QQuickItem* content = findItem(longRow, "messageContent");
            QTRY_VERIFY(content->height() > 100);
            const qreal right = list->mapToScene(QPointF(list->width(), 0)).x();
            QList<QQuickItem*> pieces;
            collect(content, QString(), pieces);
            for (QQuickItem* piece : pieces) {
                if (piece->isVisible())
                    QVERIFY2(piece->mapToScene(QPointF(piece->width(), 0)).x() <= right + 1,
                             qPrintable(piece->metaObject()->className()));
            }
        }
        screenshot(window, QStringLiteral("channel-long-message"));

        // Someone else's message offers a reply only, even to the server's owner: edit and
        // delete are the author's (moderation has its own menu).
        const QString guestId = model.messages().last().id;
        QQuickItem* guestRow = item(window, "messageRow_" + guestId);
        list->setProperty("currentIndex", model.count() - 1);
        list->forceActiveFocus();
        QTRY_VERIFY(findItem(guestRow, "messageActions")->isVisible());
        QVERIFY(findItem(guestRow, "messageAction_reply")->isVisible());
        QVERIFY(!findItem(guestRow, "messageAction_edit")->isVisible());
        QVERIFY(!findItem(guestRow, "messageAction_delete")->isVisible());
        QTest::keyClick(&window, Qt::Key_E); // not offered: nothing happens
        QVERIFY(timeline.editingMessageId().isEmpty());
        QTest::keyClick(&window, Qt::Key_Delete);
        // Keys are handled as they are sent; what the handler left for later has run by now.
        QVERIFY(postedEventsDelivered());
        QVERIFY(!shown(window, "messageDeleteConfirm"));
        QVERIFY(model.indexOfMessage(guestId) >= 0);
        // Replying moves the typing to the composer at once, so the next keys are the reply's.
        QTest::keyClick(&window, Qt::Key_R);
        QTRY_VERIFY(item(window, "composerInput")->hasActiveFocus());
        const QString before = runtime.composer()->editor()->text();
        QTest::keyClick(&window, Qt::Key_T);
        QCOMPARE(runtime.composer()->editor()->text(), before + QLatin1Char('t'));
        await(runtime.session()->logout());
    }

    // A long thread of the demo community: grouping, replies, mentions, an edited message and
    // the unread divider, in both themes and both languages.
    // The demo reader comes back to unread channels: "genel" (three new messages, a mention and a
    // reply) and "rastgele" are bold, "genel" carries its mention count, the home button the sum
    // and the bell the notifications (with a direct message's). Opening the mention from the centre goes to
    // the channel, where the "New" divider stands above the first unread message, and the channel's count and
    // notifications clear.
    void unreadMarksAndNotificationCentre()
    {
        DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        ClientSession session;
        QVERIFY(showDemoWorkspace(service, session));
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        const QString general = channelNamed(runtime, QStringLiteral("genel"));
        const QString random = channelNamed(runtime, QStringLiteral("rastgele"));
        QVERIFY(!general.isEmpty() && !random.isEmpty());
        QVERIFY(runtime.servers()->activeTextChannelId() != general);
        QTRY_COMPARE(runtime.readStates()->count(general), 3);
        QCOMPARE(runtime.readStates()->count(random), 2);
        QCOMPARE(runtime.notifications()->channelTagCount(general), 2);

        const auto row = [&window](const char* name) {
            QQuickItem* body = item(window, QStringLiteral("channelRow_") + QString::fromUtf8(name));
            return body ? body->parentItem() : nullptr;
        };
        QTRY_VERIFY(row("genel") && row("genel")->property("unread").toBool());
        QVERIFY(row("rastgele")->property("unread").toBool());
        QVERIFY(!row("yardım")->property("unread").toBool());
        QQuickItem* generalName = findItem(row("genel"), QStringLiteral("channelRowName"));
        QQuickItem* helpName = findItem(row("yardım"), QStringLiteral("channelRowName"));
        QVERIFY(generalName->property("font").value<QFont>().weight() >
                helpName->property("font").value<QFont>().weight());
        QQuickItem* mentionBadge = findItem(row("genel"), QStringLiteral("channelMentionBadge"));
        QVERIFY(mentionBadge->isVisible());
        QVERIFY(!findItem(row("rastgele"), QStringLiteral("channelMentionBadge"))->isVisible());
        QQuickItem* home = item(window, QStringLiteral("homeButton"));
        QCOMPARE(findItem(home, QStringLiteral("railBadgeText"))->property("text").toString(),
                 QStringLiteral("8"));
        QQuickItem* bell = item(window, QStringLiteral("notificationBell"));
        QCOMPARE(findItem(bell, QStringLiteral("railBadgeText"))->property("text").toString(),
                 QStringLiteral("3"));
        QVERIFY(findItem(bell, QStringLiteral("notificationDot"))->isVisible());
        screenshot(window, QStringLiteral("read-states-unread-sidebar"));

        click(window, bell);
        QObject* centre = runtime.rootItem()->findChild<QObject*>(QStringLiteral("notificationCenterDialog"));
        QVERIFY(centre);
        QTRY_VERIFY(centre->property("opened").toBool());
        QQuickItem* centreBody = centre->property("contentItem").value<QQuickItem*>();
        QQuickItem* list = findItem(centreBody, QStringLiteral("notificationList"));
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QTRY_VERIFY(findItem(centreBody, QStringLiteral("notification_0")));
        QQuickItem* newest = findItem(centreBody, QStringLiteral("notification_0"));
        QCOMPARE(findItem(newest, QStringLiteral("notificationHeadline"))->property("text").toString(),
                 QStringLiteral("\u2068Mert Demir\u2069 mentioned you")); // the name isolated
        QTRY_VERIFY(!list->property("moving").toBool());
        screenshot(window, QStringLiteral("read-states-notification-centre"));

        click(window, newest);
        QTRY_VERIFY(!centre->property("visible").toBool());
        QTRY_COMPARE(runtime.timeline()->channelId(), general);
        QTRY_VERIFY(anyShown(window, "unreadDivider"));
        QCOMPARE(runtime.readStates()->count(general), 0);
        // Opening the channel reads its reply as well as the mention; the direct message stays.
        QCOMPARE(runtime.notifications()->unreadCount(), 1);
        QVERIFY(!row("genel")->property("unread").toBool());
        QVERIFY(!mentionBadge->isVisible());
        QTRY_COMPARE(findItem(home, QStringLiteral("railBadgeText"))->property("text").toString(),
                     QStringLiteral("3"));
        QCOMPARE(findItem(bell, QStringLiteral("railBadgeText"))->property("text").toString(),
                 QStringLiteral("1"));
        QQuickItem* messages = item(window, "messageList");
        QTRY_VERIFY(messages->property("settled").toBool() && !messages->property("moving").toBool());
        screenshot(window, QStringLiteral("read-states-new-divider"));
    }

    void threadScreens_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::newRow("tr amber") << "tr"
                                  << "amber";
        QTest::newRow("en amber") << "en"
                                  << "amber";
        QTest::newRow("tr gunisigi") << "tr"
                                     << "gunisigi";
        QTest::newRow("en gunisigi") << "en"
                                     << "gunisigi";
    }
    void threadScreens()
    {
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        const std::optional<AuthResponse> login = demoLogin(service);
        QVERIFY(login);
        ClientSession session;
        session.create(service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        runtime.settings()->setLocalePreference(locale);
        runtime.settings()->setTheme(theme);
        await(runtime.session()->setAuth(*login));
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        QTRY_VERIFY(item(window, "memberList")->property("count").toInt() > 20);
        // The community's "genel" holds the thread.
        QString general;
        for (const ChannelInfo& channel : runtime.servers()->channels(runtime.servers()->activeServerId())) {
            if (channel.name == QStringLiteral("genel"))
                general = channel.id;
        }
        QVERIFY(!general.isEmpty());
        runtime.serverService()->selectChannel(general);
        ChannelTimeline& timeline = *runtime.timeline();
        QTRY_VERIFY(timeline.channelId() == general && !timeline.loading() &&
                    timeline.listModel()->count() > 10);
        // The messages below reach the view through the channel's hub group.
        QTRY_COMPARE(runtime.hub()->groups().joinedChannelId, std::optional<QString>(general));

        // A group of the reader's own: follow-ups within five minutes show no header again.
        const QString token = login->accessToken;
        const QString mert = [&runtime] {
            for (const MemberInfo& member : runtime.servers()->members(runtime.servers()->activeServerId())) {
                if (member.displayName == QStringLiteral("Mert Demir"))
                    return member.userId;
            }
            return QString();
        }();
        for (const QString& text :
             {QStringLiteral("Bir de şu iki notu ekleyeyim:"),
              "<@" + mert +
                  QStringLiteral("> kontrast için şu rehbere bakabilirsin https://nivola.test/rehber/renk "
                                 "— özellikle koyu temada ikincil metinlerin okunurluğu önemli, satır da "
                                 "uzun olunca düzgünce kırılmalı."),
              QStringLiteral("@here akşam 21:00'de kısa bir gözden geçirme yapalım.")}) {
            const int before = timeline.listModel()->count();
            QCOMPARE(
                http("POST", service.api("/channels/" + general + "/messages"),
                     QJsonDocument(QJsonObject{{"content", text}}).toJson(),
                     {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}})
                    .status,
                200);
            QTRY_COMPARE(timeline.listModel()->count(), before + 1);
        }

        // Mark the last messages as new, as read states will.
        MessageListModel& model = *timeline.listModel();
        const QList<ChannelMessage>& messages = model.messages();
        timeline::UnreadContext unread;
        unread.currentUserId = runtime.session()->user()->id;
        for (qsizetype i = messages.size() - 3; i >= 0; --i) {
            if (messages.at(i).authorId != unread.currentUserId) {
                unread.firstUnreadMessageId = messages.at(i).id;
                break;
            }
        }
        model.setUnreadContext(unread);
        QTRY_VERIFY(anyShown(window, "unreadDivider"));
        QQuickItem* list = item(window, "messageList");
        QTRY_VERIFY(list->property("settled").toBool() && !list->property("moving").toBool());
        screenshot(window, QStringLiteral("channel-thread-%1-%2").arg(locale, theme));

        // The composer with a reply and the mention suggestions open.
        timeline.replyTo(messages.at(messages.size() - 2).id);
        item(window, "composerInput")->forceActiveFocus();
        typeText(window, QStringLiteral("@"));
        QTRY_VERIFY(shown(window, "replyBar"));
        QTRY_VERIFY(shown(window, "composerSuggestions"));
        screenshot(window, QStringLiteral("channel-composer-%1-%2").arg(locale, theme));
        // A click chooses a suggestion too: the role becomes a mention in the box.
        MentionEditor& editor = *runtime.composer()->editor();
        const QString label = editor.suggestions().at(1).toMap().value("label").toString();
        click(window, item(window, "mentionSuggestion_1"));
        QTRY_VERIFY(!shown(window, "composerSuggestions"));
        QCOMPARE(editor.text(), "@" + label + " ");
        QCOMPARE(editor.mentionList().size(), 1);
        QVERIFY(item(window, "composerInput")->hasActiveFocus());
        await(runtime.session()->logout());
    }

    // Older pages arrive above what the reader looks at without moving it; the list opens at
    // its newest message.
    void pagingKeepsThePlace()
    {
        DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        ClientSession session;
        QVERIFY(showDemoWorkspace(service, session));
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        const QString archive = channelNamed(runtime, QStringLiteral("arşiv"));
        QVERIFY(!archive.isEmpty());
        runtime.serverService()->selectChannel(archive);
        ChannelTimeline& timeline = *runtime.timeline();
        MessageListModel& model = *timeline.listModel();
        QTRY_VERIFY(timeline.channelId() == archive && !timeline.loading() && model.count() == 50 &&
                    timeline.caughtUp());
        QVERIFY(timeline.hasMore());
        QQuickItem* list = item(window, "messageList");
        const QString newest = model.messages().last().id;
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QTRY_VERIFY(shown(window, "messageRow_" + newest));
        // The list has taken its first place (and decided then whether to page); its deferred
        // positioning has run and a frame is drawn after it.
        QTRY_VERIFY(list->property("settled").toBool());
        QVERIFY(postedEventsDelivered());
        QVERIFY(frameDrawn(window));
        // At the end, nothing more was asked for (a page asked for shows as loading at once).
        QVERIFY(!timeline.loading());
        QCOMPARE(model.count(), 50);

        // Near the top: the page before comes in above, and the message that was on top stays
        // where it was.
        const QString top = model.firstMessageId();
        const QString pages = QStringLiteral("GET /api/channels/{channelId}/messages");
        const auto requests = [&service, &pages] {
            return http("GET", service.url("/__test/counters")).json().value(pages).toInt();
        };
        http("DELETE", service.url("/__test/counters"));
        // The page is held back a moment so that it lands while the reader looks at the list.
        httpJson("POST", service.url("/__test/faults"),
                 {{"method", "GET"}, {"path", "/api/channels/" + archive + "/messages"}, {"delayMs", 400}});
        // The reader drags the list down (towards older messages) until the page before is
        // asked for, then holds still and lets go.
        const QPoint from = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        for (int drag = 0; drag < 20 && !timeline.loading() && model.count() == 50; ++drag) {
            QTest::mousePress(&window, Qt::LeftButton, {}, from);
            int y = 0;
            while (y < 600 && !timeline.loading() && model.count() == 50) {
                y += 20;
                QTest::mouseMove(&window, from + QPoint(0, y), 5);
            }
            QTest::mouseRelease(&window, Qt::LeftButton, {}, from + QPoint(0, y), 200);
            // The flick runs out; coming near the top on the way asks for the page at once.
            QTRY_VERIFY(timeline.loading() || model.count() != 50 || !list->property("moving").toBool());
        }
        QTRY_VERIFY(!list->property("moving").toBool());
        QQuickItem* topRow = item(window, "messageRow_" + top);
        QVERIFY(topRow && topRow->isVisible());
        const auto offsetOf = [&](QQuickItem* row) {
            return row->mapToScene(QPointF(0, 0)).y() - list->mapToScene(QPointF(0, 0)).y();
        };
        const qreal before = offsetOf(topRow);
        QTRY_COMPARE(model.count(), 100);
        QTRY_VERIFY(!timeline.loading());
        // The view has put the place back (deferred work included) and drawn it.
        QVERIFY(postedEventsDelivered());
        QVERIFY(frameDrawn(window));
        // Still the second page's first message where it was, not the new page's first one,
        // and nothing more asked for.
        QVERIFY(!timeline.loading());
        QCOMPARE(requests(), 1);
        QCOMPARE(model.count(), 100);
        QCOMPARE(model.messages().at(50).id, top);
        topRow = item(window, "messageRow_" + top);
        QVERIFY(topRow && topRow->isVisible());
        const qreal after = offsetOf(topRow);
        QVERIFY2(qAbs(after - before) < 2, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(!list->property("atYBeginning").toBool());
        screenshot(window, QStringLiteral("channel-paged-archive"));

        // A jump shows the message with its surroundings, highlighted and in view. It is made
        // while the page before is on its way (the reader went to the top); that page belongs to
        // the list the jump replaced and is dropped when it lands.
        const QString target = model.messages().at(3).id;
        // The client's answers as they arrive: an older page is one asked for before a message.
        QNetworkAccessManager* network = runtime.api()->findChild<QNetworkAccessManager*>();
        QVERIFY(network);
        QObject watching;
        int olderPagesLanded = 0;
        QObject::connect(network, &QNetworkAccessManager::finished, &watching,
                         [&olderPagesLanded](QNetworkReply* reply) {
                             if (QUrlQuery(reply->url()).hasQueryItem(QStringLiteral("before")))
                                 ++olderPagesLanded;
                         });
        httpJson("POST", service.url("/__test/faults"),
                 {{"method", "GET"}, {"path", "/api/channels/" + archive + "/messages"}, {"delayMs", 600}});
        list->setProperty("contentY", list->property("originY").toReal());
        QTRY_VERIFY(timeline.loading());
        timeline.jumpTo(archive, target, QStringLiteral("reply"));
        QTRY_COMPARE(timeline.highlightedMessageId(), target);
        QTRY_VERIFY(model.count() <= 51 && model.indexOfMessage(target) > 0);
        // The held page has landed and what its arrival set off has run.
        QTRY_COMPARE_WITH_TIMEOUT(olderPagesLanded, 1, 10000);
        QVERIFY(postedEventsDelivered());
        QVERIFY2(model.count() <= 51, qPrintable(QString::number(model.count())));
        QTRY_VERIFY(shown(window, "messageRow_" + target));
        QQuickItem* jumped = item(window, "messageRow_" + target);
        QTRY_VERIFY(jumped->property("highlighted").toBool());
        const qreal middle = jumped->mapToScene(QPointF(0, jumped->height() / 2)).y() -
                             list->mapToScene(QPointF(0, list->height() / 2)).y();
        QTRY_VERIFY2(qAbs(jumped->mapToScene(QPointF(0, jumped->height() / 2)).y() -
                          list->mapToScene(QPointF(0, list->height() / 2)).y()) < 60,
                     qPrintable(QString::number(middle)));
        screenshot(window, QStringLiteral("channel-jump-highlight"));
        // The highlight ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!jumped->property("highlighted").toBool(), 5000);
        await(runtime.session()->logout());
    }

    // A fast scroll up (a burst of wheel notches) asks for one older page: it lands above what
    // the reader looks at without moving it, and nothing more is asked for without input.
    void aFastScrollAsksForOnePage()
    {
        DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        ClientSession session;
        QVERIFY(showDemoWorkspace(service, session));
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        const QString archive = channelNamed(runtime, QStringLiteral("arşiv"));
        QVERIFY(!archive.isEmpty());
        runtime.serverService()->selectChannel(archive);
        ChannelTimeline& timeline = *runtime.timeline();
        MessageListModel& model = *timeline.listModel();
        QTRY_VERIFY(timeline.channelId() == archive && !timeline.loading() && model.count() == 50 &&
                    timeline.caughtUp());
        QQuickItem* list = item(window, "messageList");
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QTRY_VERIFY(shown(window, "messageRow_" + model.messages().last().id));
        const QString top = model.firstMessageId();
        const QString pages = QStringLiteral("GET /api/channels/{channelId}/messages");
        const auto requests = [&service, &pages] {
            return http("GET", service.url("/__test/counters")).json().value(pages).toInt();
        };
        http("DELETE", service.url("/__test/counters"));
        // The page is held back until the scrolling is over, as on a slow connection.
        httpJson("POST", service.url("/__test/faults"),
                 {{"method", "GET"}, {"path", "/api/channels/" + archive + "/messages"}, {"delayMs", 1500}});

        const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        // Fifteen notches within a tenth of a second, as a quick turn of the wheel sends them.
        const ulong start = ulong(QDateTime::currentMSecsSinceEpoch() % 1000000000);
        for (int notch = 0; notch < 15; ++notch) {
            QWheelEvent wheel(centre, window.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.setTimestamp(start + ulong(notch) * 7);
            QCoreApplication::sendEvent(&window, &wheel);
        }
        QTRY_VERIFY(timeline.loading());
        QTRY_VERIFY(!list->property("moving").toBool());
        QTRY_VERIFY(shown(window, "messageRow_" + top));
        QQuickItem* topRow = item(window, "messageRow_" + top);
        const auto offsetOf = [&](QQuickItem* row) {
            return row->mapToScene(QPointF(0, 0)).y() - list->mapToScene(QPointF(0, 0)).y();
        };
        QVERIFY(timeline.loading()); // still held: the place is taken before the page lands
        const qreal before = offsetOf(topRow);

        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 100, 10000);
        QTRY_VERIFY(!timeline.loading() && !list->property("moving").toBool());
        QCOMPARE(requests(), 1);
        topRow = item(window, "messageRow_" + top);
        QVERIFY(topRow && topRow->isVisible());
        const qreal after = offsetOf(topRow);
        QVERIFY2(qAbs(after - before) < 2, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        // One more turn of the loop: a runaway would ask at once.
        QCoreApplication::processEvents();
        QVERIFY(!timeline.loading());
        QCOMPARE(requests(), 1);
        await(runtime.session()->logout());
    }
};

QTEST_MAIN(TestChannelView)
#include "tst_channel_view.moc"
