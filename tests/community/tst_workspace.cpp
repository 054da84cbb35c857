/*
 * Checks that a client's stores and hub groups follow what happens on the service. signUp only
 * registers an account, whose token then acts through the API; signIn builds a running client for
 * such an account. Changes are often made with plain requests, as if from elsewhere, and reach the
 * client through the hub, so many checks wait for a state instead of reading it at once. signIn
 * itself does not wait for loading, which leaves each case to wait for what it needs. One service
 * is shared by all cases.
 */
#include "client/community/ServerRemovalViewModel.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/QuickSwitcher.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// The two accessors dereference the runtime, so they suit clients made by signIn. Those from
// signUp carry just the auth data.
struct Client : ClientSession
{
    [[nodiscard]] ServerService& service() const { return *runtime->serverService(); }
    [[nodiscard]] ServerStore& servers() const { return *runtime->servers(); }
};

} // namespace

// The workspace against the local service: its start, server snapshots, and leaving and
// deleting servers with the hub events that follow.
class TestWorkspace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_service.start()); }

    void startOpensTheFirstServer()
    {
        // The server exists before the client signs in, so the start itself has to find and open
        // it.
        auto owner = signUp();
        const QString serverId = createServer(*owner, "Alpha");
        auto client = signIn(owner->auth);
        QTRY_VERIFY(!client->service().starting());
        QTRY_COMPARE(client->servers().activeServerId(), serverId);
        QTRY_VERIFY(!client->servers().channels(serverId).isEmpty());
        QCOMPARE(client->runtime->workspace()->activeWorkspace(), QStringLiteral("server"));
        QTRY_COMPARE(client->runtime->hubStatus()->status(), QStringLiteral("connected"));
        // The groups are joined over the hub connection, so this may come later than the channels
        // and is waited for separately.
        QTRY_VERIFY(client->runtime->hub()->groups().joinedServerIds.contains(serverId));
        // The first text channel in the list is selected.
        QCOMPARE(client->servers().activeTextChannelId(),
                 firstTextChannel(client->servers().channels(serverId)));
        // After the start the open channel and the open text channel are the same one.
        QCOMPARE(client->servers().activeChannelId(), client->servers().activeTextChannelId());
    }

    // A structural change made elsewhere reloads the server live; when one part of that
    // reload fails, the store keeps what it had (all or nothing).
    void aFailingPartLeavesTheSnapshotAlone_data()
    {
        // Each row names one part of the snapshot by the end of its path; the case puts the
        // server's address in front of it.
        QTest::addColumn<QString>("failingPath");
        QTest::newRow("roles") << "/roles";
        QTest::newRow("directory") << "/members/directory";
        QTest::newRow("channels") << "/channels";
    }
    void aFailingPartLeavesTheSnapshotAlone()
    {
        QFETCH(QString, failingPath);
        auto owner = signUp();
        const QString serverId = createServer(*owner, "Beta");
        auto client = signIn(owner->auth);
        QTRY_VERIFY(!client->servers().channels(serverId).isEmpty());
        // Counting from what is there keeps the test independent of how many channels a new server
        // begins with.
        const qsizetype base = client->servers().channels(serverId).size();

        addChannel(*owner, serverId, "live");
        // Shows that the live reload works while nothing fails. Without this, an unchanged list
        // later on could simply mean that no reload took place.
        QTRY_COMPARE(client->servers().channels(serverId).size(), base + 1);

        // The fault is limited to GET. In the "channels" row, addChannel posts to the very same
        // path and still has to succeed.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "GET"},
                  {"path", "/api/servers/" + serverId + failingPath},
                  {"status", 500},
                  {"body", QJsonObject{}}});
        // Begins watching before the change, so the message cannot slip by unseen.
        LogWatch log;
        addChannel(*owner, serverId, "unseen");
        // A failed reload leaves nothing to see in the store; the log line is the sign that it is
        // over and the count may be compared.
        QVERIFY(log.waitFor(QStringLiteral("could not be loaded")));
        QCOMPARE(client->servers().channels(serverId).size(), base + 1);

        // Succeeds without the fault being cleared, so the case counts on the failed request
        // having used it up. Afterwards both "live" and "unseen" are there: base + 2.
        QVERIFY(await(client->service().loadServerSnapshot(serverId)));
        QCOMPARE(client->servers().channels(serverId).size(), base + 2);
    }

    // A structural change in a server in the background reloads it without moving the
    // selection of the open one.
    void aChangeElsewhereKeepsTheSelection()
    {
        auto owner = signUp();
        const QString alpha = createServer(*owner, "Alpha");
        const QString beta = createServer(*owner, "Beta");
        auto client = signIn(owner->auth);
        QTRY_VERIFY(!client->service().starting() && !client->servers().activeServerId().isEmpty());
        // Both servers are opened, beta first, so that its hub group stays wanted while alpha is
        // the one on screen.
        await(client->service().openServer(beta));
        await(client->service().openServer(alpha));
        QVERIFY(client->runtime->hub()->groups().desiredServerIds.contains(beta));
        // Picked by hand, so a reload that falls back to a default channel would be noticed.
        const QString chosen = channelNamed(client->servers().channels(alpha), "rastgele");
        QVERIFY(!chosen.isEmpty());
        client->service().selectChannel(chosen);
        QCOMPARE(client->servers().activeChannelId(), chosen);

        const qsizetype base = client->servers().channels(beta).size();
        addChannel(*owner, beta, "yeni");
        // Only when beta's new channel has arrived is the reload known to have happened; the
        // selection checks mean nothing before that.
        QTRY_COMPARE(client->servers().channels(beta).size(), base + 1);
        QCOMPARE(client->servers().activeServerId(), alpha);
        QCOMPARE(client->servers().activeChannelId(), chosen);
        QCOMPARE(client->servers().activeTextChannelId(), chosen);
        QCOMPARE(client->service().centreChannel().value("id").toString(), chosen);

        // The header line is the open channel's own topic, never another channel's.
        const QString general = channelNamed(client->servers().channels(alpha), "genel");
        const auto patched =
            http("PATCH", m_service.api("/servers/" + alpha + "/channels/" + general),
                 QJsonDocument(QJsonObject{{"name", "genel"}, {"topic", "Duyurular burada"}}).toJson(),
                 bearerJson(owner->auth.accessToken));
        QCOMPARE(patched.status, 200);
        // Waiting for the new topic here proves that the change has arrived. The subtitle is
        // compared after it, while "rastgele", created without a topic, is still open.
        QTRY_COMPARE(client->service().focusText(), QStringLiteral("Duyurular burada"));
        QCOMPARE(client->service().centreSubtitle(),
                 QStringLiteral("A quiet, glassy operations surface is ready."));
        client->service().selectChannel(general);
        QCOMPARE(client->service().centreSubtitle(), QStringLiteral("Duyurular burada"));
    }

    // The quick switcher opens a server as the rail does: its snapshot and hub group too, so a
    // server not opened before shows its channels and members; a channel entry opens its server
    // on that channel.
    void theSwitcherOpensServersLikeTheRail()
    {
        auto owner = signUp();
        createServer(*owner, "Gamma");
        createServer(*owner, "Delta");
        auto client = signIn(owner->auth);
        QTRY_VERIFY(!client->service().starting() && !client->servers().activeServerId().isEmpty());
        const QString first = client->servers().activeServerId();
        QTRY_VERIFY(!client->servers().channels(first).isEmpty());
        // The account has two servers; this finds the one the start did not open.
        QString other;
        for (const ServerSummary& server : client->servers().servers()) {
            if (server.id != first)
                other = server.id;
        }
        // The precondition of the case: channels of a server that has not been opened are not
        // loaded yet.
        QVERIFY(client->servers().channels(other).isEmpty());

        QuickSwitcher& switcher = *client->runtime->quickSwitcher();
        switcher.toggle();
        switcher.setQuery(client->servers().server(other)->name);
        const QVariantList results = switcher.results();
        QVERIFY(!results.isEmpty());
        QCOMPARE(results.first().toMap().value("id").toString(), other);
        switcher.activate(0);
        QVERIFY(!switcher.isOpen());
        // The active server changes at once, while its channels follow with the snapshot and are
        // waited for.
        QCOMPARE(client->servers().activeServerId(), other);
        QTRY_VERIFY(!client->servers().channels(other).isEmpty());
        // Needs no wait of its own: members come in the same snapshot as the channels.
        QVERIFY(client->servers().hasMembers(other));
        QTRY_VERIFY(client->runtime->hub()->groups().joinedServerIds.contains(other));
        QCOMPARE(client->servers().activeTextChannelId(),
                 firstTextChannel(client->servers().channels(other)));
        QCOMPARE(client->service().centreKind(), QStringLiteral("text"));

        // A channel of the first server, chosen while the other one is open.
        const QString chosen = channelNamed(client->servers().channels(first), "rastgele");
        switcher.toggle();
        switcher.setQuery(QStringLiteral("rastgele"));
        // Both servers have a "rastgele" channel, so the entry is looked up by id. The -1 stays if
        // it is not among the results.
        int index = -1;
        for (int i = 0; i < switcher.results().size(); ++i) {
            if (switcher.results().at(i).toMap().value("id").toString() == chosen)
                index = i;
        }
        QVERIFY(index >= 0);
        switcher.activate(index);
        // Nothing to wait for here, as the first server's channels were loaded at the start.
        QCOMPARE(client->servers().activeServerId(), first);
        QCOMPARE(client->servers().activeChannelId(), chosen);
        // Opened with its snapshot reloaded, the chosen channel stays.
        await(client->service().openServer(first, chosen));
        QCOMPARE(client->servers().activeChannelId(), chosen);
        QCOMPARE(client->servers().activeTextChannelId(), chosen);
    }

    // The owner deletes; a member who is looking at the server loses it through the hub event.
    void deletingReachesOtherMembers()
    {
        auto owner = signUp();
        auto member = signUp();
        const QString serverId = createServer(*owner, "Gamma", {member->auth.user.id});
        auto ownerClient = signIn(owner->auth);
        auto memberClient = signIn(member->auth);
        QTRY_COMPARE(memberClient->servers().activeServerId(), serverId);
        // The client must be in the group before the deletion, or the event could be sent without
        // reaching it.
        QTRY_VERIFY(memberClient->runtime->hub()->groups().joinedServerIds.contains(serverId));
        QTRY_VERIFY(ownerClient->servers().server(serverId).has_value());

        ServerRemovalViewModel removal;
        removal.setServices(&ownerClient->service(), &ownerClient->servers(),
                            ownerClient->runtime->session());
        removal.setServerId(serverId);
        // The owner's session makes the view model offer deletion instead of leaving.
        QVERIFY(removal.deleting());
        removal.setConfirmation("gamma");
        QVERIFY(!removal.canConfirm()); // letter case counts
        removal.setConfirmation("Gamma ");
        QVERIFY(removal.canConfirm()); // surrounding spaces do not
        QSignalSpy done(&removal, &ServerRemovalViewModel::done);
        removal.confirm();
        QTRY_COMPARE(done.size(), 1);
        // By the time done is emitted the owner's store has dropped the server; the member's
        // follows through the hub and is waited for.
        QVERIFY(!ownerClient->servers().server(serverId));
        QTRY_VERIFY(!memberClient->servers().server(serverId));
        QVERIFY(!memberClient->runtime->hub()->groups().desiredServerIds.contains(serverId));
    }

    void theOwnerCannotLeave()
    {
        auto owner = signUp();
        auto member = signUp();
        const QString serverId = createServer(*owner, "Delta", {member->auth.user.id});
        auto memberClient = signIn(member->auth);
        QTRY_VERIFY(memberClient->servers().server(serverId).has_value());
        // The allowed case first: someone who is not the owner leaves, and the store drops the
        // server as soon as the call has succeeded.
        QVERIFY(await(memberClient->service().removeServer(serverId, true)));
        QVERIFY(!memberClient->servers().server(serverId));

        // The owner's own leave request is refused by the service; here through the API.
        const auto refused = http("DELETE", m_service.api("/servers/" + serverId + "/membership"), {},
                                  bearer(owner->auth.accessToken));
        // Compares the code and not the message, so the wording may change freely.
        QCOMPARE(refused.json().value("code").toString(), QStringLiteral("moderation.owner_cannot_leave"));
    }

private:
    // The result has no runtime, as create is not called: it stands for an account that acts
    // through requests with its token.
    std::unique_ptr<Client> signUp()
    {
        auto client = std::make_unique<Client>();
        const auto registered = registerAccount(m_service, uniqueName("w"));
        client->auth = *AuthResponse::fromJson(registered.json());
        return client;
    }

    // Returns right after the sign-in, while the start is still running; the caller waits for the
    // state it needs.
    std::unique_ptr<Client> signIn(const AuthResponse& auth)
    {
        auto client = std::make_unique<Client>();
        client->create(m_service);
        client->signIn(auth);
        return client;
    }

    // Sets up a server through the API with two known text channels and, if asked, further
    // members. Called before signIn, it gives the clients a finished server to load.
    QString createServer(const Client& owner, const QString& name, const QStringList& members = {})
    {
        const auto created =
            httpJson("POST", m_service.api("/servers"), {{"name", name}}, bearer(owner.auth.accessToken));
        const QString serverId = created.json().value("id").toString();
        for (const char* channel : {"genel", "rastgele"})
            addChannel(owner, serverId, channel);
        for (const QString& member : members) {
            // Each member gets a fresh invite, so no code is used twice.
            const auto invite = httpJson("POST", m_service.url("/__test/invites"), {{"serverId", serverId}});
            const QString code = invite.json().value("code").toString();
            // The member's own token joins through the invite.
            http("POST", m_service.api("/invites/" + code + "/join"), {}, bearer(tokenOf(member)));
        }
        return serverId;
    }

    // Sent with plain requests, so to a running client the change comes from elsewhere. When the
    // service refuses, QCOMPARE fails the test but returns from this helper alone.
    void addChannel(const Client& owner, const QString& serverId, const QString& name)
    {
        const auto created = http("POST", m_service.api("/servers/" + serverId + "/channels"),
                                  QJsonDocument(QJsonObject{{"name", name},
                                                            {"type", "text"},
                                                            {"topic", QJsonValue::Null},
                                                            {"categoryId", QJsonValue::Null}})
                                      .toJson(),
                                  bearerJson(owner.auth.accessToken));
        QCOMPARE(created.status, 200);
    }

    // createServer is given user ids only, so the token needed for joining is asked from the
    // service's test route.
    QString tokenOf(const QString& userId)
    {
        return httpJson("POST", m_service.url("/__test/tokens"), {{"userId", userId}})
            .json()
            .value("accessToken")
            .toString();
    }

    // http sends a ready-made body, so the content type has to be added by hand.
    static Headers bearerJson(const QString& token)
    {
        Headers headers = bearer(token);
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return headers;
    }

    // Gives the id of the first channel with that name, or an empty string, which callers can test
    // for.
    static QString channelNamed(const QList<ChannelInfo>& channels, const QString& name)
    {
        for (const ChannelInfo& channel : channels) {
            if (channel.name == name)
                return channel.id;
        }
        return {};
    }

    // Takes the first in list order, the channel a freshly opened server is expected to select.
    static QString firstTextChannel(const QList<ChannelInfo>& channels)
    {
        for (const ChannelInfo& channel : channels) {
            if (channel.type == QLatin1String("text"))
                return channel.id;
        }
        return {};
    }

    DevService m_service;
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
