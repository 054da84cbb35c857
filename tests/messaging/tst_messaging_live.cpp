#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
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

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// A signed-in client with its server open, connected to the hub and in the channel's group.
struct Client : ClientSession
{
    [[nodiscard]] ChannelTimeline& timeline() const { return *runtime->timeline(); }
    [[nodiscard]] ChannelComposer& composer() const { return *runtime->composer(); }
    [[nodiscard]] MessageListModel& model() const { return *runtime->timeline()->listModel(); }
    [[nodiscard]] ChannelMessageStore& messages() const { return *runtime->messages(); }
    [[nodiscard]] QString channelId() const { return runtime->servers()->activeTextChannelId(); }
    [[nodiscard]] QStringList contents() const
    {
        QStringList list;
        for (const ChannelMessage& message : model().messages())
            list.append(message.content);
        return list;
    }
    [[nodiscard]] QStringList toasts() const
    {
        QStringList list;
        for (const Toast& toast : runtime->toasts()->toasts())
            list.append(toast.message);
        return list;
    }
};

} // namespace

// Two clients of the local service chatting in one channel: sending, editing, deleting, typing,
// failures of sending, and the timeline's pages and jumps.
class TestMessagingLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        const auto owner = registerAccount(m_service, uniqueName("a"));
        const auto guest = registerAccount(m_service, uniqueName("b"));
        m_ownerAuth = *AuthResponse::fromJson(owner.json());
        m_guestAuth = *AuthResponse::fromJson(guest.json());
        const auto created = httpJson("POST", m_service.api("/servers"), {{"name", "Sohbet"}},
                                      bearer(m_ownerAuth.accessToken));
        m_serverId = created.json().value("id").toString();
        const QString code = httpJson("POST", m_service.url("/__test/invites"), {{"serverId", m_serverId}})
                                 .json()
                                 .value("code")
                                 .toString();
        QCOMPARE(
            http("POST", m_service.api("/invites/" + code + "/join"), {}, bearer(m_guestAuth.accessToken))
                .status,
            200);
        m_a = signIn(m_ownerAuth);
        QVERIFY(m_a);
        m_b = signIn(m_guestAuth);
        QVERIFY(m_b);
        QCOMPARE(m_a->channelId(), m_b->channelId());
    }
    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
    }

    // A message with a mention chosen from the suggestions reaches both clients once, through
    // the hub only; then its edit and its deletion reach the other client.
    void sendEditDeletePropagate()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        const int before = b.model().count();
        QSignalSpy resets(&b.model(), &QAbstractItemModel::modelReset);
        MentionEditor& editor = *a.composer().editor();
        const QString typed = QStringLiteral("selam @") + m_guestAuth.user.displayName.left(3);
        editor.edit(typed, int(typed.size()));
        QVERIFY(editor.suggestionsOpen());
        QCOMPARE(editor.suggestions().first().toMap().value("id").toString(), m_guestAuth.user.id);
        QVERIFY(a.composer().keyPressed(Qt::Key_Tab, Qt::NoModifier));
        editor.insertAtCaret(QStringLiteral("nasılsın?"));
        const QString expected = "selam <@" + m_guestAuth.user.id + "> nasılsın?";
        QCOMPARE(editor.encodedValue(), expected);

        QVERIFY(await(a.composer().submit()));
        QVERIFY(editor.text().isEmpty());
        QTRY_COMPARE(b.model().count(), before + 1);
        QTRY_COMPARE(a.model().count(), before + 1);
        // Everything the hub sent either client before a later marker is in: an echo arriving
        // twice would be in the lists by now.
        QVERIFY(hubCaughtUp(m_service, *a.runtime->hub(), m_ownerAuth.user.id));
        QVERIFY(hubCaughtUp(m_service, *b.runtime->hub(), m_guestAuth.user.id));
        QCOMPARE(a.contents().count(expected), 1);
        QCOMPARE(b.contents().count(expected), 1);
        QCOMPARE(b.model().count(), before + 1);
        const QString id = b.model().messages().last().id;
        QCOMPARE(b.model().get(b.model().count() - 1).value("isOwn"), QVariant(false));
        QCOMPARE(a.model().get(a.model().count() - 1).value("isOwn"), QVariant(true));

        // Editing in place keeps the mention a mention.
        a.timeline().beginEdit(id);
        QCOMPARE(a.timeline().editingMessageId(), id);
        MentionEditor& box = *a.timeline().editEditor();
        QCOMPARE(box.text(), "selam @" + m_guestAuth.user.displayName + " nasılsın?");
        QCOMPARE(box.mentionList().size(), 1);
        box.edit(box.text() + QStringLiteral("!"), int(box.text().size()) + 1);
        QVERIFY(await(a.timeline().commitEdit()));
        QVERIFY(a.timeline().editingMessageId().isEmpty());
        QTRY_COMPARE(b.messages().message(b.channelId(), id)->content, expected + QStringLiteral("!"));

        // Escape puts the text back and ends editing without a request.
        a.timeline().beginEdit(id);
        box.edit(QStringLiteral("vazgeç"), 6);
        QVERIFY(a.timeline().editKeyPressed(Qt::Key_Escape, Qt::NoModifier));
        QVERIFY(a.timeline().editingMessageId().isEmpty());
        QCOMPARE(a.messages().message(a.channelId(), id)->content, expected + QStringLiteral("!"));

        QVERIFY(await(a.timeline().editMessage(id, QStringLiteral("  düzeltildi "))));
        QTRY_COMPARE(b.messages().message(b.channelId(), id)->content, QStringLiteral("düzeltildi"));
        QVERIFY(b.messages().message(b.channelId(), id)->editedAt);
        QCOMPARE(a.messages().message(a.channelId(), id)->content, QStringLiteral("düzeltildi"));
        // An unchanged text sends nothing and succeeds.
        QVERIFY(await(a.timeline().editMessage(id, QStringLiteral("düzeltildi"))));
        a.timeline().loadRevisions(id);
        QTRY_VERIFY(!a.timeline().revisionsLoading());
        QCOMPARE(a.timeline().revisions().size(), 2); // newest first
        QCOMPARE(a.timeline().revisions().at(0).toMap().value("content").toString(),
                 expected + QStringLiteral("!"));
        QCOMPARE(a.timeline().revisions().at(1).toMap().value("content").toString(), expected);

        QVERIFY(await(a.timeline().deleteMessage(id)));
        QCOMPARE(a.model().count(), before); // at once, without waiting for the hub
        QTRY_COMPARE(b.model().count(), before);
        QCOMPARE(resets.size(), 0);
    }

    // The answer to a send is not shown: out of the channel's hub group, the sender's own list
    // stays as it was although the service stored the message.
    void aSentMessageComesOnlyFromTheHub()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        const QString channel = a.channelId();
        await(a.runtime->hub()->leaveChannel(channel));
        QCOMPARE(a.runtime->hub()->groups().joinedChannelId, std::nullopt);
        const int count = a.model().count();
        a.composer().editor()->edit(QStringLiteral("yankısız"), 8);
        QVERIFY(await(a.composer().submit()));
        QTRY_COMPARE(b.model().messages().last().content, QStringLiteral("yankısız"));
        QCOMPARE(a.model().count(), count);
        await(a.runtime->hub()->joinChannel(channel));
        QCOMPARE(a.runtime->hub()->groups().joinedChannelId, std::optional<QString>(channel));
    }

    // Someone else's edit or delete is refused by the service; the message stays.
    void othersMessagesStayTheirs()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        a.composer().editor()->edit(QStringLiteral("benim"), 5);
        QVERIFY(await(a.composer().submit()));
        QTRY_VERIFY(!b.model().messages().isEmpty() && b.model().messages().last().content == "benim");
        const QString id = b.model().messages().last().id;
        QVERIFY(!await(b.timeline().editMessage(id, QStringLiteral("senin"))));
        QCOMPARE(b.toasts().count("The message could not be edited."), 1);
        QVERIFY(!await(b.timeline().deleteMessage(id)));
        QVERIFY(b.messages().message(b.channelId(), id));
        QCOMPARE(b.messages().message(b.channelId(), id)->content, QStringLiteral("benim"));
    }

    // The other client sees who types, for 3 s after the last signal; one signal goes out per
    // 2 s of continuous typing.
    void typingShowsAndExpires()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        // Earlier tests typed too: let their signals expire, and the 2 s spacing pass, first.
        QTRY_COMPARE_WITH_TIMEOUT(b.timeline().typingLine()->count(), 0, 5000);
        http("DELETE", m_service.url("/__test/hub/invocations"));
        MentionEditor& editor = *a.composer().editor();
        editor.edit(QStringLiteral("y"), 1);
        editor.edit(QStringLiteral("ya"), 2);
        editor.edit(QStringLiteral("yaz"), 3);
        const QString line =
            QChar(0x2068) + m_ownerAuth.user.displayName + QChar(0x2069) + QStringLiteral(" is typing...");
        QTRY_COMPARE(b.timeline().typingLine()->text(), line);
        QCOMPARE(a.timeline().typingLine()->count(), 0); // the service does not echo it back
        QCOMPARE(startTypingCount(), 1);
        QElapsedTimer shown;
        shown.start();
        QTRY_COMPARE_WITH_TIMEOUT(b.timeline().typingLine()->count(), 0, 5000);
        QVERIFY2(shown.elapsed() >= 2500, "the line went away before its 3 s");
        editor.edit(QStringLiteral("yazı"), 4); // more than 2 s later: signals again
        QTRY_COMPARE(startTypingCount(), 2);
        QTRY_COMPARE(b.timeline().typingLine()->count(), 1);
        editor.clear();
    }

    // A refused send puts the text back with its mentions, shows the mapped error and adds
    // nothing to the list.
    void sendFailureRestoresTheText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("toast");
        QTest::newRow("text-muted by the service") << "muted"
                                                   << "Your ability to send messages is restricted.";
        QTest::newRow("rate limited") << "rateLimited"
                                      << "You are sending messages too fast. Try again in 7 seconds.";
        QTest::newRow("server error without a code") << "serverError"
                                                     << "The message could not be sent";
    }
    void sendFailureRestoresTheText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, toast);
        Client& a = *m_a;
        Client& b = *m_b;
        const QString channel = a.channelId();
        const QString path = "/api/channels/" + channel + "/messages";
        if (failure == "muted") {
            QCOMPARE(
                httpJson("PUT", m_service.url("/__test/member-state"),
                         {{"serverId", m_serverId}, {"userId", m_guestAuth.user.id}, {"isTextMuted", true}})
                        .status /
                    100,
                2);
        } else {
            const QJsonObject body = failure == "rateLimited"
                                         ? QJsonObject{{"code", "messages.rate_limited"},
                                                       {"message", "Too many messages."},
                                                       {"metadata", QJsonObject{{"retryAfterSeconds", 7}}}}
                                         : QJsonObject{};
            httpJson("POST", m_service.url("/__test/faults"),
                     {{"method", "POST"},
                      {"path", path},
                      {"status", failure == "rateLimited" ? 429 : 500},
                      {"body", body}});
        }

        // The guest writes to the owner with a mention, next to a role-less plain "@here".
        MentionEditor& editor = *b.composer().editor();
        const QString typed = QStringLiteral("@here @") + m_ownerAuth.user.displayName.left(3);
        editor.edit(typed, int(typed.size()));
        QVERIFY(editor.applyHighlighted());
        editor.insertAtCaret(QStringLiteral("bak"));
        const QString encoded = editor.encodedValue();
        QCOMPARE(encoded, "@here <@" + m_ownerAuth.user.id + "> bak");
        const int count = a.model().count();
        const int toasts = b.toasts().count(toast);

        QSignalSpy sending(&b.composer(), &ChannelComposer::sendingChanged);
        auto first = b.composer().submit();
        QVERIFY(b.composer().sending());
        QVERIFY(!await(b.composer().submit())); // one send at a time
        QVERIFY(!await(std::move(first)));
        QCOMPARE(sending.size(), 2);
        QVERIFY(!b.composer().sending());
        QCOMPARE(editor.encodedValue(), encoded);
        QCOMPARE(editor.mentionList().size(), 1);
        QCOMPARE(editor.text(), "@here @" + m_ownerAuth.user.displayName + " bak");
        QCOMPARE(b.toasts().count(toast), toasts + 1);
        // The refusal is answered; a message the hub had passed on anyway would have reached the
        // owner before a later marker.
        QVERIFY(hubCaughtUp(m_service, *a.runtime->hub(), m_ownerAuth.user.id));
        QCOMPARE(a.model().count(), count);

        if (failure == "muted")
            httpJson("PUT", m_service.url("/__test/member-state"),
                     {{"serverId", m_serverId}, {"userId", m_guestAuth.user.id}, {"isTextMuted", false}});
        // Sending again succeeds with the restored text, mention included.
        QVERIFY(await(b.composer().submit()));
        QTRY_COMPARE(a.model().messages().last().content, encoded);
        QVERIFY(editor.text().isEmpty());
    }

    // The text box stays open while a message is on its way: the sent text leaves it at once,
    // what is typed meanwhile is kept, and a refused text comes back on its own line before it,
    // never run together with it.
    void typingDuringASendIsKept_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sent") << 0 << "ve devamı"
                              << "ve devamı";
        QTest::newRow("refused") << 500 << "ve devamı"
                                 << "ilk satır\nve devamı";
        QTest::newRow("refused, nothing typed") << 500 << ""
                                                << "ilk satır";
        QTest::newRow("rate limited") << 429 << "q10"
                                      << "ilk satır\nq10";
    }
    void typingDuringASendIsKept()
    {
        QFETCH(int, status);
        QFETCH(QString, typedMeanwhile);
        Client& b = *m_b;
        QJsonObject fault{
            {"method", "POST"}, {"path", "/api/channels/" + b.channelId() + "/messages"}, {"delayMs", 300}};
        if (status)
            fault.insert("status", status);
        httpJson("POST", m_service.url("/__test/faults"), fault);
        MentionEditor& editor = *b.composer().editor();
        editor.edit(QStringLiteral("ilk satır"), 9);
        auto sending = b.composer().submit();
        QCOMPARE(editor.text(), QString());
        editor.edit(typedMeanwhile, int(typedMeanwhile.size()));
        QCOMPARE(await(std::move(sending)), status == 0);
        QTEST(editor.text(), "expected");
        // The caret stays where the typing was.
        QCOMPARE(editor.caret(), int(editor.text().size()));
        editor.clear();
    }

    // Blank text is not sent; a reply carries its target and clears it.
    void blankAndReplies()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        http("DELETE", m_service.url("/__test/counters"));
        a.composer().editor()->edit(QStringLiteral("   \n "), 3);
        QVERIFY(!a.composer().canSend());
        QVERIFY(!await(a.composer().submit()));
        QCOMPARE(http("GET", m_service.url("/__test/counters"))
                     .json()
                     .value("POST /api/channels/{channelId}/messages")
                     .toInt(),
                 0);

        a.composer().editor()->edit(QStringLiteral("soru"), 4);
        QVERIFY(await(a.composer().submit()));
        QTRY_VERIFY(b.model().messages().last().content == "soru");
        const QString question = b.model().messages().last().id;
        b.timeline().replyTo(question);
        QCOMPARE(b.composer().replyTarget().value("preview").toString(), QStringLiteral("soru"));
        b.composer().editor()->edit(QStringLiteral("cevap"), 5);
        QVERIFY(await(b.composer().submit()));
        QVERIFY(b.composer().replyTarget().isEmpty());
        QTRY_VERIFY(a.model().messages().last().content == "cevap");
        QCOMPARE(a.model().messages().last().replyTo->id, question);
        QCOMPARE(a.model().messages().last().replyTo->content, QStringLiteral("soru"));

        // The target is deleted while the answer is written: the bar says so, and sending is
        // refused with the reason while the text stays.
        b.timeline().replyTo(question);
        QVERIFY(await(a.timeline().deleteMessage(question)));
        QTRY_VERIFY(b.composer().replyTarget().value("isDeleted").toBool());
        QCOMPARE(b.composer().replyTarget().value("preview").toString(), QStringLiteral("Deleted message"));
        QTRY_VERIFY(b.model().messages().last().replyTo->isDeleted);
        const QString late = QStringLiteral("geç kalan cevap");
        const int count = a.model().count();
        const QString reason = QStringLiteral("The message you are replying to could not be found.");
        const int reasons = b.toasts().count(reason);
        b.composer().editor()->edit(late, int(late.size()));
        QVERIFY(!await(b.composer().submit()));
        QCOMPARE(b.composer().editor()->text(), late);
        QCOMPARE(b.toasts().count(reason), reasons + 1);
        QVERIFY(!b.composer().replyTarget().isEmpty());
        // Without the reply it goes out (once the service's burst window has passed).
        httpJson("POST", m_service.url("/__test/clock"), {{"advanceSeconds", 60}});
        b.composer().clearReply();
        QVERIFY2(await(b.composer().submit()), qPrintable(b.toasts().join(" / ")));
        QTRY_COMPARE(a.model().count(), count + 1);
        QCOMPARE(a.model().messages().last().content, late);
        QVERIFY(!a.model().messages().last().replyTo);
    }

    // Slash commands from the server's list run through the service; the bot answers through
    // the hub. Two bots with one name need a choice.
    void slashCommands()
    {
        Client& a = *m_a;
        for (const char* bot : {"zarbot", "zarbot2"})
            QCOMPARE(httpJson("POST", m_service.url("/__test/commands"),
                              {{"serverId", m_serverId},
                               {"botUsername", QString::fromLatin1(bot) + uniqueName("")},
                               {"name", QStringLiteral("yankı")},
                               {"behaviour", "echo"},
                               {"description", "Söyleneni tekrarlar"},
                               {"options", QJsonArray{QJsonObject{{"name", "metin"}, {"required", true}}}}})
                             .status /
                         100,
                     2);
        await(a.runtime->serverService()->refreshServerSnapshot(m_serverId));
        QTRY_COMPARE(a.runtime->servers()->commands(m_serverId).size(), 2);

        MentionEditor& editor = *a.composer().editor();
        editor.edit(QStringLiteral("/yankı merhaba"), 14);
        QVERIFY(!await(a.composer().submit()));
        QCOMPARE(
            a.toasts().count(
                "This command is registered by more than one bot. Pick a bot from the list and try again."),
            1);
        QCOMPARE(editor.text(), QStringLiteral("/yankı merhaba"));

        editor.edit(QStringLiteral("/yan merhaba"), 4);
        QCOMPARE(a.composer().commandSuggestions().size(), 2);
        QVERIFY(a.composer().keyPressed(Qt::Key_Down, Qt::NoModifier));
        const QString chosen = a.composer().commandSuggestions().at(1).toMap().value("id").toString();
        QVERIFY(a.composer().keyPressed(Qt::Key_Return, Qt::NoModifier));
        QCOMPARE(editor.text(), QStringLiteral("/yankı merhaba"));
        QCOMPARE(a.composer().resolvedCommand().value("id").toString(), chosen);
        QCOMPARE(a.composer().resolvedCommand().value("syntax").toString(), QStringLiteral("/yankı <metin>"));
        const int count = a.model().count();
        QVERIFY(await(a.composer().submit()));
        QVERIFY(editor.text().isEmpty());
        QTRY_COMPARE(a.model().count(), count + 1);
        QVERIFY(a.model().messages().last().content.contains(QStringLiteral("merhaba")));
    }

    // Hub events the client knows nothing of are ignored; a profile change rewrites the
    // author's messages; reactions keep the reader's own flag.
    void hubEventsMerge()
    {
        Client& b = *m_b;
        const QString group = "channel:" + b.channelId();
        QCOMPARE(
            httpJson(
                "POST", m_service.url("/__test/hub/send"),
                {{"group", group}, {"target", "SomethingNewer"}, {"arguments", QJsonArray{QJsonObject{}}}})
                    .json()
                    .value("delivered")
                    .toInt() > 0,
            true);
        QVERIFY(!b.model().messages().isEmpty());
        const ChannelMessage last = b.model().messages().last();
        const QString author = last.authorId;
        httpJson("POST", m_service.url("/__test/hub/send"),
                 {{"group", group},
                  {"target", "UserProfileUpdated"},
                  {"arguments",
                   QJsonArray{QJsonObject{
                       {"userId", author}, {"displayName", "Yepyeni"}, {"avatarUrl", QJsonValue::Null}}}}});
        QTRY_COMPARE(b.messages().message(b.channelId(), last.id)->authorDisplayName,
                     QStringLiteral("Yepyeni"));
        httpJson("POST", m_service.url("/__test/hub/send"),
                 {{"group", group},
                  {"target", "MessageReactionUpdated"},
                  {"arguments", QJsonArray{QJsonObject{
                                    {"channelId", b.channelId()},
                                    {"messageId", last.id},
                                    {"reactions", QJsonArray{QJsonObject{{"key", "👍"}, {"count", 3}}}}}}}});
        QTRY_COMPARE(b.messages().message(b.channelId(), last.id)->reactions.size(), 1);
        QCOMPARE(
            b.messages().message(b.channelId(), last.id)->reactions.at(0)["reactedByCurrentUser"].toBool(),
            false);
    }

    // The timeline against a long history: the newest 50, older pages until the start, and a
    // jump to an old message with 25 on either side, highlighted for a while.
    void pagesAndJumps()
    {
        Client& b = *m_b;
        const QString channel = b.channelId();
        const QJsonArray ids = httpJson("POST", m_service.url("/__test/messages"),
                                        {{"channelId", channel},
                                         {"authorId", m_ownerAuth.user.id},
                                         {"count", 130},
                                         {"text", "Geçmiş"}})
                                   .json()
                                   .value("ids")
                                   .toArray();
        QCOMPARE(ids.size(), 130);
        await(b.timeline().reload());
        QCOMPARE(b.model().count(), 50);
        QVERIFY(b.timeline().hasMore());
        QSignalSpy inserted(&b.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&b.model(), &QAbstractItemModel::modelReset);
        const QString firstShown = b.model().firstMessageId();
        await(b.timeline().loadOlder());
        QCOMPARE(b.model().count(), 100);
        QCOMPARE(inserted.size(), 1); // one block at the top
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(b.model().messages().at(50).id, firstShown);
        int guard = 0;
        while (b.timeline().hasMore() && guard++ < 10)
            await(b.timeline().loadOlder());
        QVERIFY(!b.timeline().hasMore());
        QVERIFY(b.model().count() >= 130);
        QCOMPARE(resets.size(), 0);

        // Jump to the 10th of the history: up to 25 on either side of it.
        const QString target = ids.at(9).toString();
        int at = 0;
        while (b.model().messages().at(at).id != target)
            ++at;
        const int total = b.model().count();
        b.timeline().jumpTo(channel, target, QStringLiteral("reply"), m_serverId);
        QTRY_COMPARE(b.timeline().highlightedMessageId(), target);
        const int older = std::min(at, 25);
        QCOMPARE(b.model().count(), older + 1 + std::min(total - 1 - at, 25));
        QCOMPARE(b.model().messages().at(older).id, target);
        QCOMPARE(b.timeline().hasMore(), at > 25);
        QVERIFY(!b.timeline().jumpLoading());
        QCOMPARE(b.model().get(older).value("highlighted"), QVariant(true));
        QTRY_COMPARE_WITH_TIMEOUT(b.timeline().highlightedMessageId(), QString(), 5000);

        // A target that cannot be resolved falls back to the newest page, unmarked.
        b.timeline().jumpTo(channel, QUuid::createUuid().toString(QUuid::WithoutBraces),
                            QStringLiteral("notification"));
        QTRY_VERIFY(!b.timeline().jumpLoading());
        QTRY_COMPARE(b.model().count(), 50);
        QVERIFY(b.timeline().highlightedMessageId().isEmpty());
    }

    // Without a channel view the timeline holds no channel and its hub group is left; a view
    // attaching again rejoins and reloads.
    void detachingLeavesTheChannel()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        const QString channel = b.channelId();
        b.timeline().setAttached(false);
        QVERIFY(b.timeline().channelId().isEmpty());
        QCOMPARE(b.model().count(), 0);
        QTRY_COMPARE(b.runtime->hub()->groups().joinedChannelId, std::nullopt);
        a.composer().editor()->edit(QStringLiteral("kimse yok mu"), 12);
        QVERIFY(await(a.composer().submit()));
        QTRY_COMPARE(a.model().messages().last().content, QStringLiteral("kimse yok mu"));
        QVERIFY(b.messages().messages(channel).isEmpty() ||
                b.messages().messages(channel).last().content != QLatin1String("kimse yok mu"));

        b.timeline().setAttached(true);
        QCOMPARE(b.timeline().channelId(), channel);
        QTRY_COMPARE(b.runtime->hub()->groups().joinedChannelId, std::optional<QString>(channel));
        QTRY_COMPARE(b.model().messages().last().content, QStringLiteral("kimse yok mu"));
        QTRY_VERIFY(b.timeline().caughtUp());
    }

    // A channel opened while the connection is down loads its page again once the hub is back,
    // instead of showing only what arrives live.
    void aFailedPageLoadsAgainWhenTheHubIsBack_data()
    {
        QTest::addColumn<int>("hubDelayMs");
        QTest::addColumn<int>("pageDelayMs");
        QTest::newRow("hub back after the page failed") << 1500 << 0;
        // The channel's join lands while the failing page is still on its way.
        QTest::newRow("hub back while the page was failing") << 300 << 4000;
    }

    void aFailedPageLoadsAgainWhenTheHubIsBack()
    {
        QFETCH(int, hubDelayMs);
        QFETCH(int, pageDelayMs);
        Client& a = *m_a;
        Client& b = *m_b;
        const QString channel = b.channelId();
        b.timeline().setAttached(false);
        QTRY_COMPARE(b.runtime->hub()->groups().joinedChannelId, std::nullopt);
        const QString missed = QStringLiteral("kaçırılan ") + QTest::currentDataTag();
        a.composer().editor()->edit(missed, int(missed.size()));
        QVERIFY(await(a.composer().submit()));
        QTRY_COMPARE(a.model().messages().last().content, missed);

        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "POST"}, {"path", "/hubs/chat/negotiate"}, {"delayMs", hubDelayMs}});
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "GET"},
                  {"path", "/api/channels/" + channel + "/messages"},
                  {"status", 503},
                  {"delayMs", pageDelayMs}});
        http("DELETE", m_service.url("/__test/counters"));
        httpJson("POST", m_service.url("/__test/hub/drop"), {{"userId", m_guestAuth.user.id}});
        QTRY_VERIFY(b.runtime->hubStatus()->status() != QLatin1String("connected"));
        b.timeline().setAttached(true);
        const auto lastShown = [&b] {
            return b.model().messages().isEmpty() ? QString() : b.model().messages().last().content;
        };
        if (pageDelayMs == 0) {
            // The list holds what it held before; the missed message is not among it.
            QTRY_VERIFY(!b.timeline().loading());
            QVERIFY(lastShown() != missed);
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.runtime->hubStatus()->status(), QStringLiteral("connected"), 10000);
        QTRY_COMPARE(lastShown(), missed);
        QCOMPARE(http("GET", m_service.url("/__test/counters"))
                     .json()
                     .value("GET /api/channels/{channelId}/messages")
                     .toInt(),
                 2);
    }

    // Messages written while the connection was down are read once the channel's group is joined
    // again, and take their place before what arrives live.
    void missedMessagesAreCaughtUp()
    {
        Client& a = *m_a;
        Client& b = *m_b;
        QTRY_VERIFY(b.runtime->hubStatus()->status() == QLatin1String("connected") &&
                    b.timeline().caughtUp());
        httpJson("POST", m_service.url("/__test/hub/refuse"), {{"count", -1}});
        httpJson("POST", m_service.url("/__test/hub/drop"), {{"userId", m_guestAuth.user.id}});
        QTRY_VERIFY(b.runtime->hubStatus()->status() != QLatin1String("connected"));
        const QStringList missed{QStringLiteral("kopukken bir"), QStringLiteral("kopukken iki")};
        for (const QString& text : missed) {
            a.composer().editor()->edit(text, int(text.size()));
            QVERIFY(await(a.composer().submit()));
            QTRY_COMPARE(a.contents().last(), text);
        }
        QVERIFY(!b.contents().contains(missed.first()));

        http("DELETE", m_service.url("/__test/hub/refuse"));
        await(b.runtime->hub()->restartSignalR());
        QTRY_COMPARE_WITH_TIMEOUT(b.runtime->hubStatus()->status(), QStringLiteral("connected"), 10000);
        QTRY_VERIFY(b.timeline().caughtUp());
        QCOMPARE(b.contents().mid(b.contents().size() - 2), missed);
        const QString live = QStringLiteral("yine buradayım");
        a.composer().editor()->edit(live, int(live.size()));
        QVERIFY(await(a.composer().submit()));
        QTRY_COMPARE(b.contents().last(), live);
        QCOMPARE(b.contents().count(missed.last()), 1);
    }

private:
    std::unique_ptr<Client> signIn(const AuthResponse& auth)
    {
        auto client = std::make_unique<Client>();
        client->create(m_service);
        client->runtime->timeline()->setAttached(true); // as the channel view does when shown
        client->signIn(auth);
        Client* c = client.get();
        const auto ready = [this, c] {
            ServerStore& servers = *c->runtime->servers();
            const auto& groups = c->runtime->hub()->groups();
            return servers.activeServerId() == m_serverId && !servers.activeTextChannelId().isEmpty() &&
                   servers.hasMembers(m_serverId) && servers.members(m_serverId).size() == 2 &&
                   c->runtime->hubStatus()->status() == QLatin1String("connected") &&
                   groups.joinedChannelId == servers.activeTextChannelId() && !c->timeline().loading() &&
                   c->timeline().caughtUp();
        };
        if (!QTest::qWaitFor(ready, 10000)) {
            qWarning() << "the client did not reach its channel";
            return nullptr;
        }
        return client;
    }

    int startTypingCount()
    {
        int count = 0;
        for (const QJsonValue& entry :
             http("GET", m_service.url("/__test/hub/invocations")).document().array()) {
            const QJsonObject invocation = entry.toObject();
            if (invocation.value("method").toString() == QLatin1String("StartTyping") &&
                invocation.value("userId").toString() == m_ownerAuth.user.id)
                ++count;
        }
        return count;
    }

    DevService m_service;
    AuthResponse m_ownerAuth;
    AuthResponse m_guestAuth;
    QString m_serverId;
    std::unique_ptr<Client> m_a;
    std::unique_ptr<Client> m_b;
};

QTEST_MAIN(TestMessagingLive)
#include "tst_messaging_live.moc"
