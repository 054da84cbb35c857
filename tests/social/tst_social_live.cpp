#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/messaging/MentionEditor.h"
#include "client/messaging/MessageTimeline.h"
#include "client/messaging/NotificationCenter.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/realtime/signalr/HubConnection.h"
#include "client/shell/ClientRuntime.h"
#include "client/social/ConversationCentre.h"
#include "client/social/ConversationInbox.h"
#include "client/social/ConversationService.h"
#include "client/social/ConversationTimelineSource.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubMarker.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// A signed-in client whose conversation list has loaded, with a timeline for conversations made
// of the messaging pieces over the conversation source, and a count of the conversation events
// its connection received.
struct Client : ClientSession
{
    MessageTimeline* timeline = nullptr;
    QHash<QString, int> eventCounts;

    [[nodiscard]] ConversationStore& conversations() const { return *runtime->conversations(); }
    [[nodiscard]] ConversationService& service() const { return *runtime->conversationService(); }
    [[nodiscard]] ChannelMessageStore& messages() const { return conversations().messages(); }
    [[nodiscard]] QString userId() const { return auth.user.id; }
    [[nodiscard]] QStringList contents(const QString& conversationId) const
    {
        QStringList list;
        for (const ChannelMessage& message : messages().messages(conversationId))
            list.append(message.content);
        return list;
    }
    [[nodiscard]] std::optional<ConversationSummary> summary(const QString& id) const
    {
        return conversations().summary(id);
    }
    [[nodiscard]] bool inGroup(const QString& conversationId) const
    {
        return runtime->hub()->groups().joinedConversationId == conversationId && timeline->caughtUp();
    }
};

QJsonObject conversationMessage(const QString& conversationId, const QString& id, const QString& content)
{
    return {{"id", id},
            {"conversationId", conversationId},
            {"authorId", "u-test"},
            {"authorDisplayName", "Test"},
            {"content", content},
            {"createdAt", "2026-01-01T00:00:00Z"},
            {"reactions", QJsonArray{}}};
}

} // namespace

// Three users of the local service: direct and group conversations reaching their members live,
// messages and typing both ways, and nothing of it reaching someone outside.
class TestSocialLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        for (const char* prefix : {"a", "b", "c"}) {
            const auto registered = registerAccount(m_service, uniqueName(prefix));
            auto client = signIn(*AuthResponse::fromJson(registered.json()));
            QVERIFY(client);
            m_clients.push_back(std::move(client));
        }
    }
    void cleanupTestCase() { m_clients.clear(); }

    // A direct conversation started by one user is in the other's list at once, titled with the
    // starter's name; the outsider hears nothing of it.
    void directConversationAppearsLive()
    {
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        Client& c = *m_clients[2];
        const auto opened = await(a.service().openDirectConversation(b.userId()));
        QVERIFY(opened);
        m_directId = opened->id;
        QCOMPARE(opened->type, QStringLiteral("direct"));
        QCOMPARE(a.runtime->workspace()->activeWorkspace(), QStringLiteral("friends"));
        QCOMPARE(a.runtime->workspace()->selectedConversationId(), std::optional(m_directId));
        QCOMPARE(a.conversations().activeConversationId(), std::optional(m_directId));
        QCOMPARE(a.service().title(m_directId), b.auth.user.displayName);

        QTRY_VERIFY(b.summary(m_directId).has_value());
        QCOMPARE(b.service().title(m_directId), a.auth.user.displayName);
        QCOMPARE(b.summary(m_directId)->members.size(), 2);
        // B was in the server workspace: the list's default selection picks the new conversation
        // there without making it the active one.
        QCOMPARE(b.runtime->workspace()->selectedConversationId(), std::optional(m_directId));
        QCOMPARE(b.conversations().activeConversationId(), std::nullopt);

        // Opening it again answers the same conversation.
        const auto again = await(a.service().openDirectConversation(b.userId()));
        QVERIFY(again);
        QCOMPARE(again->id, m_directId);

        assertOutsiderHeardNothing(c);
    }

    // Both open the conversation in a message timeline over the conversation source: messages
    // arrive once on both sides, the summary's preview follows the service, and typing shows on
    // the other side only.
    void messagesAndTypingFlowBothWays()
    {
        QVERIFY(!m_directId.isEmpty());
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        a.timeline->open(m_directId);
        b.timeline->open(m_directId);
        QTRY_VERIFY(a.inGroup(m_directId));
        QTRY_VERIFY(b.inGroup(m_directId));

        const ApiResult sent = await(a.service().sendMessage(m_directId, QStringLiteral("selam")));
        QVERIFY(sent.ok);
        QTRY_COMPARE(b.contents(m_directId), QStringList{"selam"});
        QVERIFY(await(b.service().sendMessage(m_directId, QStringLiteral("merhaba"))).ok);
        QTRY_COMPARE(a.contents(m_directId), (QStringList{"selam", "merhaba"}));
        QTRY_COMPARE(b.contents(m_directId), (QStringList{"selam", "merhaba"}));
        // Whatever the hub sent before these markers is in: an echo would have doubled a message.
        QVERIFY(hubCaughtUp(m_service, *a.runtime->hub(), a.userId()));
        QVERIFY(hubCaughtUp(m_service, *b.runtime->hub(), b.userId()));
        QCOMPARE(a.contents(m_directId), (QStringList{"selam", "merhaba"}));
        QCOMPARE(b.timeline->listModel()->count(), 2);
        // The preview changes only through the service's answer to the update event.
        QTRY_COMPARE(a.summary(m_directId)->lastMessage->content, QStringLiteral("merhaba"));
        QTRY_COMPARE(b.summary(m_directId)->lastMessage->content, QStringLiteral("merhaba"));

        a.runtime->hub()->sendConversationTyping(m_directId);
        QTRY_COMPARE(b.timeline->typingLine()->text(), QChar(0x2068) + a.auth.user.displayName +
                                                           QChar(0x2069) + QStringLiteral(" is typing..."));
        b.runtime->hub()->sendConversationTyping(m_directId);
        QTRY_COMPARE(a.timeline->typingLine()->text(), QChar(0x2068) + b.auth.user.displayName +
                                                           QChar(0x2069) + QStringLiteral(" is typing..."));
        QVERIFY(hubCaughtUp(m_service, *a.runtime->hub(), a.userId()));
        // The service sends nobody their own typing.
        QCOMPARE(a.runtime->hubStatus()->typing(m_directId).size(), 1);

        // Editing and deleting through the timeline reach the other side.
        const QString id = b.messages().messages(m_directId).first().id;
        QVERIFY(await(a.timeline->editMessage(id, QStringLiteral("selam!"))));
        QTRY_COMPARE(b.contents(m_directId), (QStringList{"selam!", "merhaba"}));
        QVERIFY(await(a.timeline->deleteMessage(id)));
        QTRY_COMPARE(b.contents(m_directId), QStringList{"merhaba"});

        assertOutsiderHeardNothing(*m_clients[2]);
    }

    // A group is made with a name, renamed and extended: each step reaches the members, and the
    // added member only from then on.
    void groupCreatedRenamedExtended()
    {
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        Client& c = *m_clients[2];
        const auto group = await(a.service().createGroup({b.userId()}, QStringLiteral("  Hafta sonu  ")));
        QVERIFY(group);
        const QString id = group->id;
        QCOMPARE(group->name, std::optional<QString>(QStringLiteral("Hafta sonu")));
        QVERIFY(group->members.first().isOwner);
        QCOMPARE(a.runtime->workspace()->selectedConversationId(), std::optional(id));
        QCOMPARE(a.runtime->toasts()->toasts().last().message, QStringLiteral("Group created"));
        QTRY_VERIFY(b.summary(id).has_value());
        QCOMPARE(b.service().title(id), QStringLiteral("Hafta sonu"));
        // The newest conversation comes first in the list.
        QTRY_COMPARE(b.service().orderedSummaries().first().id, id);

        QVERIFY(await(a.service().renameGroup(id, QStringLiteral("Pazar"))));
        QTRY_COMPARE(b.service().title(id), QStringLiteral("Pazar"));
        assertOutsiderHeardNothing(c);

        const auto extended = await(a.service().addMembers(id, {c.userId()}));
        QVERIFY(extended);
        QCOMPARE(extended->id, id);
        QCOMPARE(extended->members.size(), 3);
        QTRY_VERIFY(c.summary(id).has_value());
        QCOMPARE(c.service().title(id), QStringLiteral("Pazar"));
        QTRY_COMPARE(b.summary(id)->members.size(), 3);

        // Without a name the members make the title, the first three in the order they joined.
        const auto unnamed = await(a.service().createGroup({b.userId(), c.userId()}, QString()));
        QVERIFY(unnamed);
        QTRY_VERIFY(c.summary(unnamed->id).has_value());
        QCOMPARE(c.service().title(unnamed->id),
                 a.auth.user.displayName + ", " + b.auth.user.displayName + ", " + c.auth.user.displayName);

        // Adding someone to a direct conversation makes a new group, which is then selected.
        const auto upgraded = await(a.service().addMembers(m_directId, {c.userId()}));
        QVERIFY(upgraded);
        QVERIFY(upgraded->id != m_directId);
        QCOMPARE(upgraded->type, QStringLiteral("group"));
        QCOMPARE(a.runtime->workspace()->selectedConversationId(), std::optional(upgraded->id));
        QTRY_VERIFY(c.summary(upgraded->id).has_value());
        QVERIFY(a.summary(m_directId).has_value());
    }

    // Events for a conversation the client has not loaded: a message starts its list (once, however
    // often it comes), reactions keep the own flags, deletion removes, typing is recorded, and an
    // update event reads the summary; an update the service refuses to answer changes nothing.
    void eventsForConversationsNotLoaded()
    {
        Client& b = *m_clients[1];
        const QString unknown = QStringLiteral("not-loaded");
        const QJsonObject message = conversationMessage(unknown, "m1", "uzaktan");
        send(b, "ConversationMessageCreated", message);
        send(b, "ConversationMessageCreated", message);
        QVERIFY(hubCaughtUp(m_service, *b.runtime->hub(), b.userId()));
        QCOMPARE(b.contents(unknown), QStringList{"uzaktan"});

        QJsonObject edited = message;
        edited.insert("content", "düzeltildi");
        edited.insert("reactions",
                      QJsonArray{QJsonObject{{"key", "u:👍"}, {"count", 1}, {"reactedByCurrentUser", true}}});
        send(b, "ConversationMessageUpdated", edited);
        send(b, "ConversationMessageReactionUpdated",
             {{"conversationId", unknown},
              {"messageId", "m1"},
              {"reactions", QJsonArray{QJsonObject{{"key", "u:👍"}, {"count", 2}},
                                       QJsonObject{{"key", "u:🎉"}, {"count", 1}}}}});
        send(b, "ConversationTypingStarted",
             {{"conversationId", unknown},
              {"userId", "u-test"},
              {"username", "test"},
              {"displayName", "Test"}});
        QVERIFY(hubCaughtUp(m_service, *b.runtime->hub(), b.userId()));
        const ChannelMessage after = *b.messages().message(unknown, "m1");
        QCOMPARE(after.content, QStringLiteral("düzeltildi"));
        QCOMPARE(after.reactions.size(), 2);
        QCOMPARE(after.reactions.at(0).toObject().value("reactedByCurrentUser"), QJsonValue(true));
        QCOMPARE(after.reactions.at(0).toObject().value("count"), QJsonValue(2));
        QCOMPARE(after.reactions.at(1).toObject().value("reactedByCurrentUser"), QJsonValue(false));
        QCOMPARE(b.runtime->hubStatus()->typing(unknown).size(), 1);
        send(b, "ConversationMessageDeleted", {{"conversationId", unknown}, {"messageId", "m1"}});
        QVERIFY(hubCaughtUp(m_service, *b.runtime->hub(), b.userId()));
        QVERIFY(b.contents(unknown).isEmpty());

        // A conversation made behind the client's back appears once its update event comes.
        Client& a = *m_clients[0];
        const QString made = httpJson("POST", m_service.url("/__test/conversations"),
                                      {{"ownerId", a.userId()},
                                       {"memberIds", QJsonArray{b.userId()}},
                                       {"count", 1},
                                       {"name", "Arka"}})
                                 .json()
                                 .value("ids")
                                 .toArray()
                                 .first()
                                 .toString();
        QVERIFY(!made.isEmpty());
        QVERIFY(!b.summary(made));
        send(b, "ConversationUpdated", {{"conversationId", made}});
        QTRY_VERIFY(b.summary(made).has_value());
        QCOMPARE(b.summary(made)->name, std::optional<QString>(QStringLiteral("Arka 1")));

        // The service answers 404 to a non-member: the outsider's list stays as it was.
        Client& c = *m_clients[2];
        const auto before = c.conversations().summaries();
        LogWatch log;
        send(c, "ConversationUpdated", {{"conversationId", made}});
        QVERIFY(log.waitFor(QStringLiteral("could not be read again")));
        QCOMPARE(c.conversations().summaries(), before);
        QVERIFY(!c.summary(made));
    }

    // A list asked for before a conversation changed, and answered after its update event was
    // read again, leaves the newer summary in place.
    void slowListKeepsNewerSummary()
    {
        QVERIFY(!m_directId.isEmpty());
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        QVERIFY(a.summary(m_directId).has_value());
        // The list's answer is held back after it was read, so it is older than what follows.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "GET"}, {"path", "/api/conversations"}, {"delayMs", 1500}});
        http("DELETE", m_service.url("/__test/counters"));
        auto loading = a.service().loadList();
        QVERIFY(!a.service().listLoaded());
        QTRY_VERIFY(
            http("GET", m_service.url("/__test/counters")).json().value("GET /api/conversations").toInt() >
            0);
        QVERIFY(await(b.service().sendMessage(m_directId, QStringLiteral("listeden yeni"))).ok);
        // The update event was read again before the list arrived.
        QTRY_COMPARE(a.summary(m_directId)->lastMessage->content, QStringLiteral("listeden yeni"));
        QVERIFY(!a.service().listLoaded());
        await(std::move(loading));
        QVERIFY(a.service().listLoaded());
        QCOMPARE(a.summary(m_directId)->lastMessage->content, QStringLiteral("listeden yeni"));
    }

    // A message in a conversation its reader is not looking at is an unread notification of that
    // conversation, counted on its inbox entry; opening the conversation reads it, on the service
    // too.
    void conversationMessagesCountUntilOpened()
    {
        QVERIFY(!m_directId.isEmpty());
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        NotificationCenterStore& notifications = *b.runtime->notifications();
        ConversationInbox& inbox = *b.runtime->conversationInbox();
        const auto inboxUnread = [&inbox, this] {
            const int row = inbox.indexOf(m_directId);
            return row < 0 ? -1 : inbox.data(inbox.index(row), ConversationInbox::UnreadRole).toInt();
        };
        const auto serviceUnread = [&b, this] {
            return http("GET", m_service.url("/api/notifications/unread-count"), {},
                        bearer(b.auth.accessToken))
                .json()
                .value("unreadCount")
                .toInt();
        };
        QVERIFY(b.runtime->workspace()->activeWorkspace() != QLatin1String("friends"));
        const int before = notifications.conversationUnreadCount(m_directId);
        QVERIFY(await(a.service().sendMessage(m_directId, QStringLiteral("okunmadı"))).ok);
        QTRY_COMPARE(notifications.conversationUnreadCount(m_directId), before + 1);
        QCOMPARE(inboxUnread(), before + 1);
        // The entry names the conversation by who wrote, not as an unknown server.
        const NotificationItem entry = notifications.notifications().first();
        QCOMPARE(entry.conversationId, std::optional(m_directId));
        QCOMPARE(b.runtime->notificationCenter()->context(entry), a.auth.user.displayName);
        QVERIFY(serviceUnread() >= before + 1);

        b.runtime->conversationCentre()->setAttached(true);
        b.runtime->workspace()->setActiveWorkspace(QStringLiteral("friends"));
        inbox.select(m_directId);
        QTRY_COMPARE(notifications.conversationUnreadCount(m_directId), 0);
        QCOMPARE(inboxUnread(), 0);
        QTRY_COMPARE(serviceUnread(), 0);
        b.runtime->conversationCentre()->setAttached(false);
    }

private:
    std::unique_ptr<Client> signIn(const AuthResponse& auth)
    {
        auto client = std::make_unique<Client>();
        client->create(m_service);
        ClientRuntime& runtime = *client->runtime;
        auto* source =
            new ConversationTimelineSource({*runtime.api(), *runtime.conversations(), *runtime.workspace(),
                                            *runtime.hub(), *runtime.localizer()});
        auto* editor = new MentionEditor({runtime.servers(), runtime.session(), runtime.localizer()});
        client->timeline = new MessageTimeline({source, editor, *source, *runtime.hubStatus(),
                                                *runtime.toasts(), *runtime.localizer(), runtime.scheduler()},
                                               client->runtime.get());
        client->signIn(auth);
        Client* c = client.get();
        if (!QTest::qWaitFor(
                [c] {
                    return c->runtime->hubStatus()->status() == QLatin1String("connected") &&
                           c->service().listLoaded();
                },
                10000)) {
            qWarning() << "the client did not connect";
            return nullptr;
        }
        for (const char* event :
             {"ConversationUpdated", "ConversationMessageCreated", "ConversationTypingStarted"}) {
            const QString name = QString::fromLatin1(event);
            c->runtime->hub()->connection()->on(name,
                                                [c, name](const QJsonArray&) { ++c->eventCounts[name]; });
        }
        return client;
    }

    void send(Client& client, const char* event, const QJsonObject& payload)
    {
        const HttpResult sent = httpJson("POST", m_service.url("/__test/hub/send"),
                                         {{"userId", client.userId()},
                                          {"target", QString::fromLatin1(event)},
                                          {"arguments", QJsonArray{payload}}});
        QVERIFY(sent.json().value("delivered").toInt() >= 1);
    }

    // Once a marker sent after everything else has reached the outsider, no conversation event
    // came before it and the list is still empty.
    void assertOutsiderHeardNothing(Client& outsider)
    {
        QVERIFY(hubCaughtUp(m_service, *outsider.runtime->hub(), outsider.userId()));
        QCOMPARE(outsider.eventCounts.value("ConversationUpdated"), 0);
        QCOMPARE(outsider.eventCounts.value("ConversationMessageCreated"), 0);
        QCOMPARE(outsider.eventCounts.value("ConversationTypingStarted"), 0);
        QVERIFY(outsider.conversations().summaries().isEmpty());
    }

    DevService m_service;
    std::vector<std::unique_ptr<Client>> m_clients;
    QString m_directId;
};

QTEST_MAIN(TestSocialLive)
#include "tst_social_live.moc"
