#include "client/core/api/AuthResponse.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/session/UserPresence.h"
#include "client/core/stores/FriendsStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/shell/ClientRuntime.h"
#include "client/social/ConversationCentre.h"
#include "client/social/FriendsService.h"
#include "client/social/MemberPicker.h"
#include "tests/support/Accounts.h"
#include "tests/support/ClientSession.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

struct Client : ClientSession
{
    [[nodiscard]] FriendsStore& friends() const { return *runtime->friends(); }
    [[nodiscard]] FriendsService& panel() const { return *runtime->friendsService(); }
    [[nodiscard]] QString userId() const { return auth.user.id; }
    [[nodiscard]] QString lastToast() const
    {
        const QList<Toast>& toasts = runtime->toasts()->toasts();
        return toasts.isEmpty() ? QString() : toasts.last().message;
    }
    [[nodiscard]] bool hasIncomingFrom(const QString& userId) const
    {
        return !friendshipFrom(userId).isEmpty();
    }
    [[nodiscard]] QString friendshipFrom(const QString& userId) const
    {
        for (const QJsonObject& request : friends().incomingRequests()) {
            if (request["user"]["userId"].toString() == userId)
                return request["friendshipId"].toString();
        }
        return {};
    }
    // A value of the friends panel's row, empty when there is no such row.
    [[nodiscard]] QString rowValue(const QString& key, const char* role) const
    {
        const int row = panel().rows()->indexOfKey(key);
        return row < 0 ? QString() : panel().rows()->get(row).value(QString::fromLatin1(role)).toString();
    }
    [[nodiscard]] QString memberStatus(const QString& serverId, const QString& userId) const
    {
        for (const MemberInfo& member : runtime->servers()->members(serverId)) {
            if (member.userId == userId)
                return member.status;
        }
        return {};
    }
};

} // namespace

// Three users of the local service sharing one server: a friend request reaches its addressee
// live, accepting makes both friends on both sides, presence chosen on one side shows in the
// other's member list and friends panel, a block stops requests, and going away shows offline.
class TestFriendsLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        QList<AuthResponse> accounts;
        for (const char* prefix : {"a", "b", "c"})
            accounts << *AuthResponse::fromJson(registerAccount(m_service, uniqueName(prefix)).json());
        const auto created =
            httpJson("POST", m_service.api("/servers"), {{"name", "Ortak"}}, bearer(accounts[0].accessToken));
        QCOMPARE(created.status, 200);
        m_serverId = created.json()["id"].toString();
        const QString code = httpJson("POST", m_service.url("/__test/invites"), {{"serverId", m_serverId}})
                                 .json()["code"]
                                 .toString();
        for (int i = 1; i < 3; ++i)
            QCOMPARE(
                http("POST", m_service.api("/invites/" + code + "/join"), {}, bearer(accounts[i].accessToken))
                    .status,
                200);
        for (const AuthResponse& account : accounts) {
            auto client = std::make_unique<Client>();
            client->create(m_service);
            client->signIn(account);
            Client* c = client.get();
            QVERIFY(QTest::qWaitFor(
                [c, this] {
                    return c->runtime->hubStatus()->status() == QLatin1String("connected") &&
                           c->friends().overviewLoaded() &&
                           c->runtime->servers()->members(m_serverId).size() == 3;
                },
                scaledTimeout(15000)));
            m_clients.push_back(std::move(client));
        }
    }
    void cleanupTestCase() { m_clients.clear(); }

    // A's request is in B's incoming list at once; B's accepting puts each in the other's
    // friends, opens the new friend for B, and gives A's group dialogs someone to pick.
    void requestArrivesAndAcceptingBefriends()
    {
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        QVERIFY(await(a.panel().sendRequest(b.userId())));
        QCOMPARE(a.lastToast(), QStringLiteral("Friend request sent"));
        QCOMPARE(a.friends().outgoingRequests().size(), 1);
        QTRY_VERIFY(b.hasIncomingFrom(a.userId()));
        const QString friendshipId = b.friendshipFrom(a.userId());
        QTRY_COMPARE(b.rowValue("incoming:" + friendshipId, "displayName"), a.auth.user.displayName);

        QVERIFY(await(b.panel().acceptRequest(friendshipId)));
        QCOMPARE(b.lastToast(), QStringLiteral("Friend request accepted"));
        QVERIFY(b.friends().isFriend(a.userId()));
        QVERIFY(b.friends().incomingRequests().isEmpty());
        QTRY_VERIFY(a.friends().isFriend(b.userId()));
        QTRY_VERIFY(a.friends().outgoingRequests().isEmpty());
        QTRY_COMPARE(a.rowValue("friend:" + b.userId(), "displayName"), b.auth.user.displayName);
        // The new friend opens for B: a draft to write to, as no conversation exists yet.
        QCOMPARE(b.runtime->workspace()->activeWorkspace(), QStringLiteral("friends"));
        QVERIFY(b.runtime->workspace()->selectedDirectContact());
        QCOMPARE(b.runtime->workspace()->selectedDirectContact()->value("userId").toString(), a.userId());
        // Both share the server, and the contact says so.
        QCOMPARE(a.panel().contacts().value(0).value("sharedServerLabel").toString(),
                 QStringLiteral("Ortak"));
        a.runtime->memberPicker()->openForCreate();
        QCOMPARE(a.runtime->memberPicker()->contacts().size(), 1);
        a.runtime->memberPicker()->close();
    }

    // The presence A chooses reaches B's member list and friends panel.
    void presenceReachesTheOtherSide()
    {
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        QVERIFY(b.friends().isFriend(a.userId()));
        for (const char* status : {"dnd", "idle", "online"}) {
            await(a.runtime->presence()->setPresence(QString::fromLatin1(status)));
            QTRY_COMPARE(b.memberStatus(m_serverId, a.userId()), QString::fromLatin1(status));
            QTRY_COMPARE(b.friends().friendEntry(a.userId())["status"].toString(),
                         QString::fromLatin1(status));
            QTRY_COMPARE(b.rowValue("friend:" + a.userId(), "status"), QString::fromLatin1(status));
        }
    }

    // Someone blocked cannot ask to be friends; the blocker sees them in the blocked list.
    void aBlockedUserCannotSendARequest()
    {
        Client& a = *m_clients[0];
        Client& c = *m_clients[2];
        QVERIFY(await(c.panel().setUserBlocked(a.userId(), a.auth.user.displayName, true)));
        QCOMPARE(c.lastToast(),
                 c.runtime->localizer()->translate("app.page.blocked", {{"name", a.auth.user.displayName}}));
        QVERIFY(c.panel().isBlocked(a.userId()));
        QTRY_COMPARE(c.rowValue("blocked:" + a.userId(), "displayName"), a.auth.user.displayName);

        QVERIFY(!await(a.panel().sendRequest(c.userId())));
        QCOMPARE(a.lastToast(), a.runtime->localizer()->translate("errors.api.friends.blocked_by_user"));
        QVERIFY(a.friends().outgoingRequests().isEmpty());
        QVERIFY(c.friends().incomingRequests().isEmpty());

        QVERIFY(await(c.panel().setUserBlocked(a.userId(), a.auth.user.displayName, false)));
        QCOMPARE(c.lastToast(), c.runtime->localizer()->translate("app.page.unblocked",
                                                                  {{"name", a.auth.user.displayName}}));
        QVERIFY(!c.panel().isBlocked(a.userId()));
    }

    // A's hub going away (quitting, a lost connection) shows A offline to B: the service decides.
    void goingAwayShowsOffline()
    {
        Client& a = *m_clients[0];
        Client& b = *m_clients[1];
        QTRY_COMPARE(b.friends().friendEntry(a.userId())["status"].toString(), QStringLiteral("online"));
        a.runtime->hub()->stopSignalR();
        QTRY_COMPARE_WITH_TIMEOUT(b.friends().friendEntry(a.userId())["status"].toString(),
                                  QStringLiteral("offline"), scaledTimeout(10000));
        QTRY_COMPARE(b.memberStatus(m_serverId, a.userId()), QStringLiteral("offline"));
        // Coming back publishes the chosen presence again.
        await(a.runtime->hub()->startSignalR());
        QTRY_COMPARE_WITH_TIMEOUT(b.friends().friendEntry(a.userId())["status"].toString(),
                                  QStringLiteral("online"), scaledTimeout(10000));
    }

private:
    DevService m_service;
    QString m_serverId;
    std::vector<std::unique_ptr<Client>> m_clients;
};

QTEST_MAIN(TestFriendsLive)
#include "tst_friends_live.moc"
