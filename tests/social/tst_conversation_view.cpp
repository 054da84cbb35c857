/*
 * Drives the conversation screens from sign-in to logout with real input events. Each test
 * function starts its own DevService, creates a ClientSession on it, signs in, and then clicks and
 * types in the window while comparing the items on screen with the runtime's stores and services.
 * The order is fixed: the service must run before the session is created, and the first load must
 * finish before anything is clicked. Results that depend on the service are polled with the QTRY
 * macros, while plain QVERIFY and QCOMPARE mark what must already hold at that moment. The helpers
 * at the top type text, take pictures and read dialogs, labels and toasts.
 */
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/messaging/MessageTimeline.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/QuickSwitcher.h"
#include "client/social/ConversationCentre.h"
#include "client/social/ConversationComposer.h"
#include "client/social/ConversationInbox.h"
#include "client/social/ConversationService.h"
#include "client/social/MemberPicker.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"
#include "tests/support/Waits.h"

#include <QQuickWindow>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// Sends a press and release per character to the window, which passes them to the item with active
// focus, so callers focus the input field first. The key code covers only spaces and ASCII letters
// and digits; any other character goes out as Key_unknown and is carried by the event's text
// alone.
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

// By default a failed QVERIFY in here marks the test as failed but returns from this helper only;
// the calling test carries on with its next line.
void screenshot(QQuickWindow& window, const QString& name)
{
    // Queued events are handled before the frame is waited for, so that changes still in the queue
    // can reach the picture.
    QVERIFY(postedEventsDelivered());
    QVERIFY(frameDrawn(window));
    QVERIFY(saveScreenshot(window, QStringLiteral(NIVOLA_SCREENSHOT_DIR), name));
}

// Dialogs are popups: found among the page's objects rather than its items.
bool dialogOpen(const ClientRuntime& runtime, const char* name)
{
    const QObject* dialog = runtime.rootItem()->findChild<QObject*>(QString::fromLatin1(name));
    // A Qt Quick Controls popup reports opened only once its enter transition has ended, so a
    // click that follows does not hit a dialog still moving in. A name that matches no object
    // gives false.
    return dialog && dialog->property("opened").toBool();
}

// Not the opposite of dialogOpen: visible stays true until the exit transition has ended, so
// during a transition both functions return false. A missing dialog also gives false here, so a
// misspelt name cannot pass as closed.
bool dialogClosed(const ClientRuntime& runtime, const char* name)
{
    const QObject* dialog = runtime.rootItem()->findChild<QObject*>(QString::fromLatin1(name));
    return dialog && !dialog->property("visible").toBool();
}

// A null item gives an empty string, so comparing with an expected label fails with a readable
// message instead of crashing. An empty result alone does not prove that the item exists.
QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// Takes the toast at the end of the list, or an empty string when there is none, because last()
// must not be called on an empty list.
QString lastToast(const ClientRuntime& runtime)
{
    const QList<Toast>& toasts = runtime.toasts()->toasts();
    return toasts.isEmpty() ? QString() : toasts.last().message;
}

QJsonObject contact(const AuthResponse& account)
{
    return {{"userId", account.user.id},
            {"username", account.user.username},
            {"displayName", account.user.displayName},
            {"sharedServerLabel", "Görünüm"}};
}

} // namespace

// The social workspace against the local service: the inbox lists the conversations newest
// first with their titles and previews, the centre opens the selected one and sends from its
// composer, and the owner's dialogs add people and rename a group.
class TestConversationView : public QObject
{
    Q_OBJECT
private slots:
    // The demo user's inbox and an open conversation, at both window sizes and in both themes.
    void inboxAndConversation_data()
    {
        // The column types have to match the QFETCH types in the test function. The theme literals
        // are stored as QString, through Qt Test's overload for character pointers. Of the two
        // widths, 1280 and 900 fall on either side of the limit of 1000 that the test body uses.
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("amber 1280x800") << "amber" << QSize(1280, 800);
        QTest::newRow("amber 900x600") << "amber" << QSize(900, 600);
        QTest::newRow("gunisigi 1280x800") << "gunisigi" << QSize(1280, 800);
        QTest::newRow("gunisigi 900x600") << "gunisigi" << QSize(900, 600);
    }
    // Runs once per data row with a new service and session, so the message sent in one row does
    // not disturb the inbox order that the next row reads.
    void inboxAndConversation()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        // Nothing is registered in this test, unlike in the others: the account and its
        // conversations must already exist when the service starts.
        DevService service({QStringLiteral(":memory:"), true});
        QVERIFY(service.start());
        const auto login = httpJson("POST", service.api("/auth/login"),
                                    {{"identifier", "ayse"}, {"password", "nivola-demo"}});
        QCOMPARE(login.status, 200);
        ClientSession session;
        session.create(service, true);
        QQuickWindow& window = *session.window;
        window.resize(size);
        ClientRuntime& runtime = *session.runtime;
        runtime.settings()->setTheme(theme);
        session.signIn(*AuthResponse::fromJson(login.json()));
        // Sign-in and the first load get ten seconds rather than the five that QTRY_VERIFY allows
        // by default.
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        // The summaries are read only once further down, without retrying, so the list has to be
        // complete by then.
        QTRY_VERIFY(runtime.conversationService()->listLoaded());

        // Home: the inbox in the side column, the newest conversation selected and open.
        click(window, item(window, "homeButton"));
        QTRY_VERIFY(shown(window, "conversationInbox"));
        // At 1280 wide the friends panel must be visible; at 900 the check passes whether it is
        // shown or not.
        QVERIFY(shown(window, "friendsPanel") || size.width() < 1000);
        // A copy from before any message is sent. It keeps the old order even after the send below
        // moves a conversation to the top, and its size serves as the expected entry count until
        // the end.
        const QList<ConversationSummary> ordered = runtime.conversationService()->orderedSummaries();
        QVERIFY(ordered.size() >= 4);
        QTRY_COMPARE(item(window, "inboxList")->property("count").toInt(), int(ordered.size()));
        QCOMPARE(runtime.workspace()->selectedConversationId(), std::optional(ordered.first().id));
        // Each entry shows its title and preview as the list's rules read them.
        for (const ConversationSummary& summary : ordered) {
            // The expected preview comes from the inbox's own readRow, so this checks that the
            // page shows what the row holds. Literal preview text is compared later, for the
            // message that the test sends.
            const ConversationInbox::Row row = runtime.conversationInbox()->readRow(summary);
            QQuickItem* entry = item(window, "inboxEntry_" + summary.id);
            QVERIFY(entry);
            QCOMPARE(text(findItem(entry, "inboxEntryTitle")),
                     runtime.conversationService()->title(summary.id));
            QCOMPARE(text(findItem(entry, "inboxEntryPreview")), row.preview);
        }
        // Rows stand newest first on screen.
        for (int i = 1; i < ordered.size(); ++i)
            QVERIFY(item(window, "inboxEntry_" + ordered.at(i - 1).id)->y() <
                    item(window, "inboxEntry_" + ordered.at(i).id)->y());

        // The group of the demo data, chosen from the inbox.
        QString groupId;
        for (const ConversationSummary& summary : ordered) {
            // There is no break, so with several groups the last one in the list, the oldest, is
            // used.
            if (summary.isGroup())
                groupId = summary.id;
        }
        QVERIFY(!groupId.isEmpty());
        click(window, item(window, "inboxEntry_" + groupId));
        QTRY_COMPARE(runtime.conversationCentre()->conversationId(), groupId);
        // The reference is used again after the switch to the direct conversation, which relies on
        // the centre keeping one timeline object for all the conversations it opens.
        MessageTimeline& timeline = *runtime.conversationCentre()->timeline();
        // The place is checked together with the loading state, since a timeline that has not
        // switched yet could also report that it is not loading.
        QTRY_VERIFY(timeline.placeId() == groupId && !timeline.loading() &&
                    timeline.listModel()->count() > 0);
        QCOMPARE(text(item(window, "conversationTitle")), runtime.conversationService()->title(groupId));
        QVERIFY(text(item(window, "conversationSubtitle")).contains(QStringLiteral("members")));
        QTRY_VERIFY(shown(window, "conversationLead"));
        QTRY_VERIFY(item(window, "conversationMessages")->property("settled").toBool());
        // Gives, for example, "amber-1280x800", so the picture is named
        // "conversation-group-amber-1280x800". Without the suffix all four rows would use the same
        // name.
        const QString suffix = QStringLiteral("%1-%2x%3").arg(theme).arg(size.width()).arg(size.height());
        screenshot(window, "conversation-group-" + suffix);

        // A direct conversation, then a message from its composer: it arrives once, the box empties.
        const QString directShown = ordered.first().id == groupId ? ordered.at(1).id : ordered.first().id;
        // The target is an entry that is not open yet. With the order group, A, B it is A at index
        // 1; with A, group, B it is A at index 0.
        click(window, item(window, "inboxEntry_" + directShown));
        // Read without waiting, so the centre has to change conversation before click returns.
        // Otherwise this would still be the group's id and the next check would fail.
        const QString directId = runtime.conversationCentre()->conversationId();
        QVERIFY(directId != groupId);
        // The count taken next is the baseline for the sent message. If earlier messages were
        // still coming in, before + 1 would not stand for the new one.
        QTRY_VERIFY(timeline.placeId() == directId && !timeline.loading() && timeline.caughtUp());
        const int before = timeline.listModel()->count();
        item(window, "conversationComposerInput")->forceActiveFocus();
        typeText(window, QStringLiteral("Merhaba 42"));
        // An enabled button shows that the typed text has reached the composer, so Return is not
        // pressed on an empty message.
        QTRY_VERIFY(item(window, "conversationSend")->isEnabled());
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(timeline.listModel()->count(), before + 1);
        QCOMPARE(runtime.conversationComposer()->text(), QString());
        QCOMPARE(timeline.listModel()->messages().last().content, QStringLiteral("Merhaba 42"));
        // The inbox follows the service's answer to the update event: the conversation is newest.
        QTRY_COMPARE(runtime.conversationService()->orderedSummaries().first().id, directId);
        // Only the ending is compared, which leaves open what stands in front of the colon.
        QTRY_VERIFY(text(findItem(item(window, "inboxEntry_" + directId), "inboxEntryPreview"))
                        .endsWith(QStringLiteral(": Merhaba 42")));
        QTRY_VERIFY(item(window, "conversationMessages")->property("settled").toBool());
        screenshot(window, "conversation-direct-" + suffix);

        // The search narrows the inbox; nothing found shows the empty text.
        item(window, "inboxSearch")->setProperty("text", QStringLiteral("zzzz-none"));
        // The search is also handed to the inbox directly, so the result does not depend on how
        // the field reports a text set from C++.
        runtime.conversationInbox()->setSearch(QStringLiteral("zzzz-none"));
        QTRY_VERIFY(shown(window, "inboxEmpty"));
        runtime.conversationInbox()->setSearch(QString());
        // The old size still fits, because the message went to an existing conversation and added
        // no entry.
        QTRY_COMPARE(item(window, "inboxList")->property("count").toInt(), int(ordered.size()));
        // Logout completes while the service is still running. At the end of the scope the session
        // is destroyed first, being declared after the service.
        await(runtime.session()->logout());
    }

    // A server member's menu and a message author's menu both open the direct conversation with
    // that person.
    void directMessageFromMemberAndAuthor()
    {
        DevService service;
        QVERIFY(service.start());
        const auto owner = AuthResponse::fromJson(registerAccount(service, uniqueName("a")).json());
        const auto guest = AuthResponse::fromJson(registerAccount(service, uniqueName("b")).json());
        QVERIFY(owner && guest);
        // The server, the invite and the guest's membership are all made over HTTP before the
        // client signs in, so they can be part of what it first loads.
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
        session.signIn(*owner);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "textChannelView"), 10000);
        // The rows are collected in a single pass below, so the list must be filled before that.
        QTRY_VERIFY(item(window, "memberList")->property("count").toInt() >= 3);

        // The member list: a draft for someone without a conversation yet; one's own row offers
        // nothing.
        QList<QQuickItem*> areas;
        // The lambda calls itself, so it needs a named std::function that it can capture by
        // reference. It follows childItems, the visual tree, and gathers every match instead of
        // stopping at the first, so that the count can be checked.
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* root) {
            if (root->objectName() == QLatin1String("memberRowArea") && root->property("enabled").toBool())
                areas.append(root);
            for (QQuickItem* child : root->childItems())
                collect(child);
        };
        collect(item(window, "memberList"));
        // Two accounts have joined the server but only one area is enabled: the signed-in owner's
        // row is left out by the enabled test.
        QCOMPARE(areas.size(), 1);
        const QString clicked = areas.first()->parentItem()->property("userId").toString();
        QCOMPARE(clicked, guest->user.id);
        click(window, areas.first(), Qt::RightButton);
        QTRY_VERIFY(shown(window, "memberMenuMessage"));
        click(window, item(window, "memberMenuMessage"));
        QTRY_COMPARE(runtime.workspace()->activeWorkspace(), QStringLiteral("friends"));
        QTRY_VERIFY(runtime.workspace()->selectedDirectContact().has_value());
        // A draft is a selected contact with no conversation behind it, which is why the centre is
        // asked for its mode here and not for an id.
        QCOMPARE(runtime.conversationCentre()->mode(), QStringLiteral("draft"));
        QTRY_VERIFY(shown(window, "inboxDraftEntry"));
        QCOMPARE(text(item(window, "conversationTitle")), guest->user.displayName);

        // The first message makes the conversation, which takes the draft's place.
        item(window, "conversationComposerInput")->forceActiveFocus();
        typeText(window, QStringLiteral("selam"));
        QTest::keyClick(&window, Qt::Key_Return);
        // The id is empty while the draft lasts and is filled once the conversation has been made,
        // so it can only be read after this wait.
        QTRY_VERIFY(!runtime.conversationCentre()->conversationId().isEmpty());
        const QString directId = runtime.conversationCentre()->conversationId();
        QTRY_VERIFY(!shown(window, "inboxDraftEntry"));
        QTRY_VERIFY(item(window, "inboxEntry_" + directId));
        QTRY_COMPARE(runtime.conversationCentre()->timeline()->listModel()->count(), 1);

        // A message author's menu in the channel opens the same conversation.
        const QString channelId = runtime.servers()->activeTextChannelId();
        // The guest posts this one, as the menu under test has to belong to another person's
        // message. The owner's client is showing the social workspace at this point, so the row is
        // waited for after returning to the server.
        QCOMPARE(httpJson("POST", service.api("/channels/" + channelId + "/messages"), {{"content", "hey"}},
                          bearer(guest->accessToken))
                     .status,
                 200);
        // Clears the selection left by the draft. Without this, the later comparison with directId
        // could pass even if the author's menu had selected nothing.
        runtime.workspace()->setSelectedConversationId(std::nullopt);
        click(window, item(window, "serverButton_" + serverId));
        QTRY_VERIFY(shown(window, "textChannelView"));
        QTRY_VERIFY(item(
            window, "messageRow_" + [&] {
                // QTRY_VERIFY evaluates the whole expression again on each attempt, so the newest
                // id is looked up afresh. Until a message is there the id is empty, which also
                // avoids calling last() on an empty list.
                const QList<ChannelMessage>& messages = runtime.messages()->messages(channelId);
                return messages.isEmpty() ? QString() : messages.last().id;
            }()));
        const QString messageId = runtime.messages()->messages(channelId).last().id;
        click(window, findItem(item(window, "messageRow_" + messageId), "messageAuthorArea"),
              Qt::RightButton);
        QTRY_VERIFY(shown(window, "authorMenuMessage"));
        click(window, item(window, "authorMenuMessage"));
        QTRY_COMPARE(runtime.workspace()->activeWorkspace(), QStringLiteral("friends"));
        QTRY_COMPARE(runtime.workspace()->selectedConversationId(), std::optional(directId));

        // The quick switcher lists the conversation by its title and opens it from the server.
        click(window, item(window, "serverButton_" + serverId));
        // The client must be back on the server first; otherwise the switch to "friends" after
        // activate would prove nothing.
        QTRY_COMPARE(runtime.workspace()->activeWorkspace(), QStringLiteral("server"));
        QuickSwitcher& switcher = *runtime.quickSwitcher();
        switcher.toggle();
        switcher.setQuery(guest->user.displayName);
        QTRY_VERIFY(!switcher.results().isEmpty());
        const QVariantMap first = switcher.results().first().toMap();
        QCOMPARE(first.value("kind").toString(), QStringLiteral("conversation"));
        QCOMPARE(first.value("id").toString(), directId);
        // Index 0 is the result whose kind and id were just checked.
        switcher.activate(0);
        QTRY_COMPARE(runtime.workspace()->activeWorkspace(), QStringLiteral("friends"));
        QCOMPARE(runtime.workspace()->selectedConversationId(), std::optional(directId));
        QTRY_COMPARE(runtime.conversationCentre()->conversationId(), directId);
        await(runtime.session()->logout());
    }

    // The owner's dialogs: people are added to a direct conversation (a new group, selected) and
    // then to that group, and the group is renamed.
    void memberPickerAndRename()
    {
        DevService service;
        QVERIFY(service.start());
        // The index gives the role: 0 is the signed-in owner, 1 the partner in the direct
        // conversation, 2 the person picked when it becomes a group, and 3 the one added to that
        // group afterwards.
        std::vector<AuthResponse> accounts;
        for (const char* prefix : {"a", "b", "c", "d"})
            accounts.push_back(*AuthResponse::fromJson(registerAccount(service, uniqueName(prefix)).json()));
        ClientSession session;
        session.create(service, true);
        QQuickWindow& window = *session.window;
        ClientRuntime& runtime = *session.runtime;
        // Friends are where the picker takes its people from.
        runtime.conversationCentre()->setContacts([&accounts] {
            // The callback holds accounts by reference and is called after this statement. The
            // vector is declared before the session, so it outlives the runtime, and it must not
            // be resized from here on.
            return QList<QJsonObject>{contact(accounts[1]), contact(accounts[2]), contact(accounts[3])};
        });
        session.signIn(accounts[0]);
        QTRY_VERIFY_WITH_TIMEOUT(runtime.conversationService()->listLoaded(), 10000);
        // Opened through the service and not by a click; the centre is expected to show it without
        // further input.
        const auto direct = await(runtime.conversationService()->openDirectConversation(accounts[1].user.id));
        QVERIFY(direct);
        QTRY_VERIFY(shown(window, "conversationCentre"));
        QTRY_VERIFY(shown(window, "addPeopleButton"));
        // Checked only after the add button has appeared, so the rename button is missing because
        // this is not a group and not because the page is still loading.
        QVERIFY(!shown(window, "renameGroupButton"));

        // A direct conversation becomes a new group of its members and the chosen people.
        click(window, item(window, "addPeopleButton"));
        QTRY_VERIFY(dialogOpen(runtime, "memberPickerDialog"));
        QCOMPARE(text(item(window, "memberPickerTitle")), QStringLiteral("Convert direct chat to a group"));
        // The partner is among the contacts but already takes part in the conversation, so the
        // picker must not offer them. With nobody chosen, submitting is disabled.
        QVERIFY(!item(window, "memberPickerContact_" + accounts[1].user.id));
        QVERIFY(!item(window, "memberPickerSubmit")->isEnabled());
        click(window, item(window, "memberPickerContact_" + accounts[2].user.id));
        QTRY_COMPARE(text(item(window, "memberPickerCount")), QStringLiteral("1 people selected"));
        screenshot(window, QStringLiteral("conversation-member-picker"));
        click(window, item(window, "memberPickerSubmit"));
        QTRY_VERIFY(dialogClosed(runtime, "memberPickerDialog"));
        QCOMPARE(lastToast(runtime), QStringLiteral("The direct conversation was converted into a group"));
        // Read without waiting: by the time the dialog has gone, the centre must already be on the
        // new group. Its id differs from the direct conversation's, so that conversation was not
        // altered in place.
        const QString groupId = runtime.conversationCentre()->conversationId();
        QVERIFY(groupId != direct->id);
        QVERIFY(runtime.conversationCentre()->isGroup());
        // Three members: the owner, the direct partner and the person just picked.
        QCOMPARE(runtime.conversations()->summary(groupId)->members.size(), 3);

        // The owner adds the last friend; then nobody is left to add.
        QTRY_VERIFY(shown(window, "renameGroupButton"));
        QTRY_VERIFY(shown(window, "addPeopleButton"));
        click(window, item(window, "addPeopleButton"));
        QTRY_VERIFY(dialogOpen(runtime, "memberPickerDialog"));
        QCOMPARE(text(item(window, "memberPickerTitle")), QStringLiteral("Add people to the group"));
        click(window, item(window, "memberPickerContact_" + accounts[3].user.id));
        click(window, item(window, "memberPickerSubmit"));
        QTRY_VERIFY(dialogClosed(runtime, "memberPickerDialog"));
        QCOMPARE(lastToast(runtime), QStringLiteral("Members added"));
        // Adding to a group keeps its id, unlike the conversion above, which made a new
        // conversation.
        QCOMPARE(runtime.conversationCentre()->conversationId(), groupId);
        // The count goes from 3 to 4 and is polled, as the summary may be updated after the dialog
        // closes.
        QTRY_COMPARE(runtime.conversations()->summary(groupId)->members.size(), 4);
        // All three contacts are now members, so the button goes away.
        QTRY_VERIFY(!shown(window, "addPeopleButton"));

        // Renaming: a blank name cannot be sent; the new name is the title.
        click(window, item(window, "renameGroupButton"));
        QTRY_VERIFY(dialogOpen(runtime, "renameGroupDialog"));
        QQuickItem* field = item(window, "renameGroupNameInput");
        field->forceActiveFocus();
        // The field has to start out blank. typeText adds to what is there, and the title is later
        // compared with exactly "Pazar".
        QVERIFY(!item(window, "renameGroupSubmit")->isEnabled());
        typeText(window, QStringLiteral("Pazar"));
        QTRY_VERIFY(item(window, "renameGroupSubmit")->isEnabled());
        click(window, item(window, "renameGroupSubmit"));
        QTRY_VERIFY(dialogClosed(runtime, "renameGroupDialog"));
        QCOMPARE(lastToast(runtime), QStringLiteral("Group name updated"));
        QTRY_COMPARE(text(item(window, "conversationTitle")), QStringLiteral("Pazar"));
        // The inbox entry is polled separately from the title, since the two items need not change
        // at the same moment.
        QTRY_COMPARE(text(findItem(item(window, "inboxEntry_" + groupId), "inboxEntryTitle")),
                     QStringLiteral("Pazar"));
        await(runtime.session()->logout());
    }
};

// Supplies main(), which creates the application object and runs the private slots as tests. The
// moc output is included after it because the Q_OBJECT class is defined in this source file and
// not in a header; without it the class would have no meta-object and the program would not link.
QTEST_MAIN(TestConversationView)
#include "tst_conversation_view.moc"
