/*
 * Starts one local service and drives it from outside, over HTTP with bearer tokens and over hub
 * sockets, then compares answers, overviews, search results and pushed events with what the friend
 * and block rules demand. Tests sign up their own random accounts, so they can share the running
 * service without seeing each other's relations. Requests go through one helper that picks body
 * and token; other helpers read back how one account sees another. Hub tests open their sockets
 * before the action and drain them after it, so that each check covers just the events since the
 * previous drain.
 */
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubSocket.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

using namespace nivola::test;

namespace {

// Built from a registration answer, except for the username, which is the name that was asked for.
// A default-constructed one has an empty id, which the search test uses to tell that its accounts
// are not set up yet.
struct Account
{
    QString id;
    QString token;
    QString username;
};

// The payloads of one event among a connection's records.
QList<QJsonObject> eventsNamed(const QList<QJsonObject>& records, const QString& target)
{
    // Order and repeats are kept, so the size of the result counts deliveries: an event sent twice
    // to one connection shows up as two entries. Only the first argument is taken, and one that is
    // missing or not an object comes back as an empty object.
    QList<QJsonObject> found;
    for (const QJsonObject& record : records) {
        if (record.value("target").toString() == target)
            found.append(record.value("arguments").toArray().first().toObject());
    }
    return found;
}

// Comparing this with a one-element list proves both that the event came and that no other record
// came with it.
QStringList targetsOf(const QList<QJsonObject>& records)
{
    QStringList targets;
    for (const QJsonObject& record : records)
        targets << record.value("target").toString();
    return targets;
}

} // namespace

// Friends, requests and blocks of the local service through its real routes and hub: every
// transition with its rules and refusals, a search that takes its text literally, events that
// reach the two people concerned and nobody else, and presence that follows hub connections.
class TestDevServiceFriends : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails, so the
    // tests may take a running service for granted.
    void initTestCase() { QVERIFY(m_service.start()); }

    // Steps are "<who> <action>" with who A or B (the other is the target): send, accept, reject,
    // cancel, remove, block, unblock; "A self" sends a request to oneself. The last step's answer
    // and how each side then sees the other are checked.
    void transitions_data()
    {
        // Names and types here must match the QFETCH lines in transitions(). The code is empty for
        // steps that succeed, because their answers carry no "code" field and a missing value
        // reads as an empty string.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("seenByA");
        QTest::addColumn<QString>("seenByB");

        QTest::newRow("send") << QStringList{"A send"} << 200 << ""
                              << "outgoing"
                              << "incoming";
        QTest::newRow("send, accept") << QStringList{"A send", "B accept"} << 200 << ""
                                      << "friend"
                                      << "friend";
        QTest::newRow("send, reject") << QStringList{"A send", "B reject"} << 204 << ""
                                      << "none"
                                      << "none";
        QTest::newRow("send, cancel") << QStringList{"A send", "A cancel"} << 204 << ""
                                      << "none"
                                      << "none";
        QTest::newRow("friends, the other removes")
            << QStringList{"A send", "B accept", "B remove"} << 204 << ""
            << "none"
            << "none";
        // A rejection is not final: the same person may ask again and the request is pending as
        // before.
        QTest::newRow("send after a rejection") << QStringList{"A send", "B reject", "A send"} << 200 << ""
                                                << "outgoing"
                                                << "incoming";
        QTest::newRow("send twice") << QStringList{"A send", "A send"} << 409 << "friends.request_duplicate"
                                    << "outgoing"
                                    << "incoming";
        // Two crossing requests do not turn into a friendship. The second is refused and the first
        // stays pending, so B still has to accept it.
        QTest::newRow("both ask") << QStringList{"A send", "B send"} << 409 << "friends.request_incoming"
                                  << "outgoing"
                                  << "incoming";
        QTest::newRow("ask a friend")
            << QStringList{"A send", "B accept", "A send"} << 409 << "friends.already_friends"
            << "friend"
            << "friend";
        QTest::newRow("to yourself") << QStringList{"A self"} << 400 << "friends.request_self"
                                     << "none"
                                     << "none";
        // In the overview only the blocker sees "blocked". The blocked side sees "none" and learns
        // of the block from the refusal code alone.
        QTest::newRow("to someone who blocked you")
            << QStringList{"B block", "A send"} << 403 << "friends.blocked_by_user"
            << "none"
            << "blocked";
        QTest::newRow("to someone you blocked")
            << QStringList{"A block", "A send"} << 403 << "friends.user_blocked"
            << "blocked"
            << "none";
        // The friendship is gone for both sides, not hidden behind the block: B, who blocked
        // nobody, sees "none" and no longer "friend".
        QTest::newRow("a block ends the friendship")
            << QStringList{"A send", "B accept", "A block"} << 200 << ""
            << "blocked"
            << "none";
        QTest::newRow("a block ends the request") << QStringList{"A send", "B block"} << 200 << ""
                                                  << "none"
                                                  << "blocked";
        // Lifting the block leaves a clean slate, so a new request goes through as between
        // strangers.
        QTest::newRow("unblocked, then asked") << QStringList{"B block", "B unblock", "A send"} << 200 << ""
                                               << "outgoing"
                                               << "incoming";
        // Accepting belongs to the addressee and cancelling to the requester. The wrong side gets
        // the same 404 as for a request that does not exist, and the request stays pending.
        QTest::newRow("the requester cannot accept")
            << QStringList{"A send", "A accept"} << 404 << "friends.request_not_found"
            << "outgoing"
            << "incoming";
        QTest::newRow("the addressee cannot cancel")
            << QStringList{"A send", "B cancel"} << 404 << "friends.request_not_found"
            << "outgoing"
            << "incoming";
        // B accepts with the id remembered from A's send, since the 204 of the cancel leaves that
        // id in place.
        QTest::newRow("accept a cancelled request")
            << QStringList{"A send", "A cancel", "B accept"} << 404 << "friends.request_not_found"
            << "none"
            << "none";
        QTest::newRow("remove a stranger") << QStringList{"A remove"} << 404 << "friends.not_friends"
                                           << "none"
                                           << "none";
        QTest::newRow("unblock someone not blocked")
            << QStringList{"A unblock"} << 404 << "friends.block_not_found"
            << "none"
            << "none";
    }
    void transitions()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, seenByA);
        QFETCH(QString, seenByB);
        // Fresh accounts for every row, so no row inherits a relation from the one before.
        const Account a = signUp();
        const Account b = signUp();
        // Carries the request's id from the send to later steps that need it in their path,
        // whoever takes them.
        QString friendshipId;
        HttpResult last;
        for (const QString& step : steps) {
            const bool byA = step.startsWith('A');
            const Account& me = byA ? a : b;
            const Account& other = byA ? b : a;
            // Skips the letter and the space: "B accept" gives "accept", with B as the caller and
            // A as the other.
            const QString action = step.mid(2);
            if (action == "send")
                last = call("POST", "/friends/requests", me, {{"targetUserId", other.id}});
            else if (action == "self")
                last = call("POST", "/friends/requests", me, {{"targetUserId", me.id}});
            else if (action == "accept")
                last = call("POST", "/friends/requests/" + friendshipId + "/accept", me);
            else if (action == "reject")
                last = call("POST", "/friends/requests/" + friendshipId + "/reject", me);
            else if (action == "cancel")
                last = call("DELETE", "/friends/requests/" + friendshipId, me);
            else if (action == "remove")
                last = call("DELETE", "/friends/" + other.id, me);
            else if (action == "block")
                last = call("POST", "/friends/blocks", me, {{"targetUserId", other.id}});
            else if (action == "unblock")
                last = call("DELETE", "/friends/blocks/" + other.id, me);
            // Only a successful answer replaces the id. In "send twice" the 409 leaves the first
            // id standing, while in "send after a rejection" the second 200 sets it anew.
            if (last.status == 200 && last.json().contains("friendshipId"))
                friendshipId = last.json().value("friendshipId").toString();
        }
        // Only the last step's answer is checked. An earlier step that goes wrong shows up through
        // the final status or through the relations below.
        QVERIFY2(last.status == status, last.body.constData());
        QCOMPARE(last.json().value("code").toString(), code);
        QCOMPARE(relationOf(a, b.id), seenByA);
        QCOMPARE(relationOf(b, a.id), seenByB);
    }

    // The search and its states from the caller's side, after a rejection.
    void searchStates()
    {
        const Account a = signUp();
        const Account b = signUp();
        const QString id =
            call("POST", "/friends/requests", a, {{"targetUserId", b.id}}).json()["friendshipId"].toString();
        // The state depends on who searches: one pending request reads as outgoing for its sender
        // and incoming for its addressee.
        QCOMPARE(stateInSearch(a, b), QStringLiteral("outgoing"));
        QCOMPARE(stateInSearch(b, a), QStringLiteral("incoming"));
        QCOMPARE(call("POST", "/friends/requests/" + id + "/reject", b).status, 204);
        // The requester may ask again; the one who said no sees a stranger.
        QCOMPARE(stateInSearch(a, b), QStringLiteral("rejected"));
        QCOMPARE(stateInSearch(b, a), QStringLiteral("none"));
        QCOMPARE(call("POST", "/friends/blocks", b, {{"targetUserId", a.id}}).status, 200);
        // The blocker still finds the blocked person, marked as such, which leaves a way to reach
        // them for unblocking.
        QCOMPARE(stateInSearch(b, a), QStringLiteral("blocked"));
        // Whoever blocked you is not found by you.
        QCOMPARE(stateInSearch(a, b), QString());
    }

    // Wildcards, quotes and very long texts are text to find, never part of the query, and never
    // an error.
    void searchTakesTextLiterally_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("percent") << "%";
        QTest::newRow("two percents") << "%%";
        QTest::newRow("underscore") << "_";
        QTest::newRow("underscores") << "__";
        QTest::newRow("backslash") << "\\";
        QTest::newRow("single quote") << "'";
        QTest::newRow("double quote") << "\"";
        QTest::newRow("injection") << "' OR 1=1 --";
        QTest::newRow("ampersand and hash") << "a&b#c";
        QTest::newRow("300 characters") << QString(300, 'x');
        QTest::newRow("300 percents") << QString(300, '%');
    }
    void searchTakesTextLiterally()
    {
        QFETCH(QString, query);
        // Runs for the first row only; later rows reuse both accounts, as searching changes
        // nothing about them.
        if (m_searcher.id.isEmpty()) {
            m_searcher = signUp();
            // Someone whose name holds the wildcards themselves.
            m_literal = signUp(QStringLiteral("w_") + QUuid::createUuid().toString(QUuid::Id128).left(10));
            QCOMPARE(httpJson("PATCH", m_service.api("/users/me"),
                              {{"displayName", "100% 'real' \"name\" \\ a&b#c"}}, bearer(m_literal.token))
                         .status,
                     200);
        }
        // The text must be percent-encoded, or the URL itself would change it: "a&b#c" goes out as
        // "a%26b%23c", where a bare & would end the parameter and a bare # the whole query.
        const HttpResult result =
            http("GET", m_service.api("/friends/search?q=") + QUrl::toPercentEncoding(query), {},
                 bearer(m_searcher.token));
        QVERIFY2(result.status == 200, result.body.constData());
        const QJsonArray found = QJsonDocument::fromJson(result.body).array();
        for (const QJsonValue& person : found) {
            // The line break keeps a match from spanning the end of one name and the start of the
            // other.
            const QString names = person["username"].toString() + '\n' + person["displayName"].toString();
            // Checks that nothing too much is found. If "%" acted as a wildcard, people without a
            // percent sign in their names would turn up here and fail.
            QVERIFY2(names.contains(query.trimmed(), Qt::CaseInsensitive), qPrintable(names));
        }
        // Checks the other direction, that the literal account is found exactly when it should be.
        // "_" occurs in its username and "%" in its display name, so both must find it; "__" and
        // "%%" occur in neither, so they must not.
        const bool literalMatches =
            (m_literal.username + '\n' + QStringLiteral("100% 'real' \"name\" \\ a&b#c"))
                .contains(query.trimmed(), Qt::CaseInsensitive);
        const bool literalFound = std::any_of(found.begin(), found.end(), [this](const QJsonValue& person) {
            return person["userId"].toString() == m_literal.id;
        });
        QCOMPARE(literalFound, literalMatches);
    }

    // Requests, answers, removals, blocks and presence reach the two people concerned, each of
    // their connections, and nobody else.
    void eventsReachTheRightPeople()
    {
        const Account a = signUp();
        const Account b = signUp();
        const Account bystander = signUp();
        // All three sockets are up before the first request, so no event can slip by before
        // somebody listens.
        HubSocket hubA(m_service, a.token);
        HubSocket hubB(m_service, b.token);
        HubSocket hubC(m_service, bystander.token);
        QVERIFY(hubA.start());
        QVERIFY(hubB.start());
        QVERIFY(hubC.start());

        const QString id =
            call("POST", "/friends/requests", a, {{"targetUserId", b.id}}).json()["friendshipId"].toString();
        QVERIFY(!id.isEmpty());
        QList<QJsonObject> toA = hubA.drain();
        QList<QJsonObject> toB = hubB.drain();
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the macro's arguments at the commas inside.
        QCOMPARE(eventsNamed(toA, "FriendshipUpdated"), (QList<QJsonObject>{{{"friendshipId", id}}}));
        QCOMPARE(eventsNamed(toB, "FriendshipUpdated"), (QList<QJsonObject>{{{"friendshipId", id}}}));
        const QList<QJsonObject> notified = eventsNamed(toB, "NotificationCreated");
        QCOMPARE(notified.size(), 1);
        QCOMPARE(notified.first().value("type").toString(), QStringLiteral("friend_request_received"));
        QCOMPARE(notified.first().value("friendshipId").toString(), id);
        // The sender gets the state change but no notification about their own request. On
        // acceptance it is the other way round and the requester is notified.
        QVERIFY(eventsNamed(toA, "NotificationCreated").isEmpty());

        QCOMPARE(call("POST", "/friends/requests/" + id + "/accept", b).status, 200);
        toA = hubA.drain();
        toB = hubB.drain();
        QCOMPARE(eventsNamed(toA, "FriendshipUpdated").size(), 1);
        QCOMPARE(eventsNamed(toB, "FriendshipUpdated").size(), 1);
        // value(0) gives an empty object when no notification came, so the comparison fails with a
        // message where first() on an empty list would not be allowed.
        QCOMPARE(eventsNamed(toA, "NotificationCreated").value(0).value("type").toString(),
                 QStringLiteral("friend_request_accepted"));

        // A friend hears of presence without sharing a server or a conversation.
        QCOMPARE(httpJson("PATCH", m_service.api("/users/me"), {{"status", "dnd"}}, bearer(a.token)).status,
                 200);
        toB = hubB.drain();
        QCOMPARE(eventsNamed(toB, "FriendPresenceChanged"),
                 (QList<QJsonObject>{{{"userId", a.id}, {"status", "dnd"}}}));

        QCOMPARE(call("DELETE", "/friends/" + b.id, a).status, 204);
        // Each side is told the id of the other person, not its own.
        QCOMPARE(eventsNamed(hubA.drain(), "FriendshipRemoved"), (QList<QJsonObject>{{{"userId", b.id}}}));
        QCOMPARE(eventsNamed(hubB.drain(), "FriendshipRemoved"), (QList<QJsonObject>{{{"userId", a.id}}}));

        QCOMPARE(call("POST", "/friends/blocks", a, {{"targetUserId", b.id}}).status, 200);
        // The drains for the removal emptied both sockets, so these full lists hold the block's
        // events alone. Both people get the event, the blocked one included.
        QCOMPARE(targetsOf(hubA.drain()), QStringList{"UserBlockUpdated"});
        QCOMPARE(targetsOf(hubB.drain()), QStringList{"UserBlockUpdated"});
        // No longer friends: presence goes to them no more.
        QCOMPARE(httpJson("PATCH", m_service.api("/users/me"), {{"status", "idle"}}, bearer(a.token)).status,
                 200);
        QVERIFY(eventsNamed(hubB.drain(), "FriendPresenceChanged").isEmpty());

        // The bystander heard nothing of it; the ping's answer proves everything before it arrived.
        QCOMPARE(targetsOf(hubC.drain()), QStringList());
    }

    // Losing the last hub connection makes a user offline for friends; a second connection keeps
    // them as they were.
    void presenceFollowsHubConnections()
    {
        const Account a = signUp();
        const Account b = signUp();
        befriend(a, b);
        HubSocket hubB(m_service, b.token);
        QVERIFY(hubB.start());
        {
            HubSocket first(m_service, a.token);
            QVERIFY(first.start());
            // Held by pointer so that it can be closed in the middle of the block while the first
            // connection stays open.
            auto second = std::make_unique<HubSocket>(m_service, a.token);
            QVERIFY(second->start());
            QCOMPARE(
                httpJson("PATCH", m_service.api("/users/me"), {{"status", "idle"}}, bearer(a.token)).status,
                200);
            // One event for one change, although A has two connections open. Draining here also
            // clears the idle event out of the final comparison.
            QCOMPARE(eventsNamed(hubB.drain(), "FriendPresenceChanged").size(), 1);
            second.reset();
            // The service has seen the close once its connection list no longer has it.
            QVERIFY(QTest::qWaitFor([&] { return connectionsOf(a.id) == 1; }, 10000));
            QCOMPARE(friendStatus(b, a.id), QStringLiteral("idle"));
        }
        // Leaving the block destroyed A's last socket. The service notices a close in its own
        // time, hence the polling for up to ten seconds.
        QVERIFY(QTest::qWaitFor([&] { return friendStatus(b, a.id) == QLatin1String("offline"); }, 10000));
        QList<QJsonObject> seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Collects over several drains, since a drain that comes too early returns nothing
                // and the event may arrive in a later one.
                seen += eventsNamed(hubB.drain(), "FriendPresenceChanged");
                return !seen.isEmpty();
            },
            10000));
        // Exactly one event is expected since the idle one, so this would also fail if closing the
        // second connection had announced a change.
        QCOMPARE(seen, (QList<QJsonObject>{{{"userId", a.id}, {"status", "offline"}}}));
    }

    // A block stops direct messages both ways, in an existing conversation and a new one.
    void blockStopsDirectMessages()
    {
        const Account a = signUp();
        const Account b = signUp();
        const Account c = signUp();
        const QString direct = call("POST", "/conversations/direct/" + b.id, a).json()["id"].toString();
        QVERIFY(!direct.isEmpty());
        QCOMPARE(call("POST", "/conversations/" + direct + "/messages", a, {{"content", "selam"}}).status,
                 200);
        QCOMPARE(call("POST", "/friends/blocks", b, {{"targetUserId", a.id}}).status, 200);
        // B set the block and A is the one blocked, yet both get the same refusal.
        for (const Account* sender : {&a, &b}) {
            const HttpResult refused =
                call("POST", "/conversations/" + direct + "/messages", *sender, {{"content", "x"}});
            QCOMPARE(refused.status, 403);
            QCOMPARE(refused.json()["code"].toString(), QStringLiteral("messages.direct_message_blocked"));
        }
        // A and C have no conversation yet, so this covers the refusal to open one, next to the
        // refusal to write in an existing one above.
        QCOMPARE(call("POST", "/friends/blocks", c, {{"targetUserId", a.id}}).status, 200);
        QCOMPARE(call("POST", "/conversations/direct/" + c.id, a).status, 403);
        QCOMPARE(call("DELETE", "/friends/blocks/" + a.id, b).status, 204);
        // The conversation outlives the block: the same id accepts messages again once B lifts it.
        QCOMPARE(call("POST", "/conversations/" + direct + "/messages", a, {{"content", "again"}}).status,
                 200);
    }

private:
    // Without a name it makes one of "f" and 12 random hex digits, which needs no escaping in a
    // URL. A failed registration only logs the body and leaves id and token empty, so the failure
    // surfaces at the caller's next check.
    Account signUp(QString name = {})
    {
        if (name.isEmpty())
            name = QStringLiteral("f") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const HttpResult registered = registerAccount(m_service, name);
        if (registered.status != 200)
            qWarning() << registered.body;
        const QJsonObject body = registered.json();
        return {body["user"]["id"].toString(), body["accessToken"].toString(), name};
    }

    // Sends the request as the given account. GET and DELETE go out without a body, whatever was
    // passed; a POST without fields sends "{}", so that the accept and reject routes still receive
    // a JSON object.
    HttpResult call(const QByteArray& method, const QString& path, const Account& who,
                    const QJsonObject& body = {})
    {
        if (method == "GET" || method == "DELETE" || body.isEmpty())
            return http(method, m_service.api(path), method == "POST" ? QByteArray("{}") : QByteArray(),
                        bearer(who.token));
        return httpJson(method, m_service.api(path), body, bearer(who.token));
    }

    // How `who` sees the user in their overview: friend, incoming, outgoing, blocked or none.
    QString relationOf(const Account& who, const QString& userId)
    {
        // The lists are searched in a fixed order and the first hit wins, so a user who stood in
        // two lists would be reported by the earlier one.
        const QJsonObject overview = call("GET", "/friends", who).json();
        // Request entries wrap the person in a "user" object, while friends and blocked users
        // carry the userId directly; `nested` picks between the two shapes.
        const auto has = [&](const char* list, bool nested) {
            for (const QJsonValue& entry : overview.value(list).toArray()) {
                if ((nested ? entry["user"]["userId"] : entry["userId"]).toString() == userId)
                    return true;
            }
            return false;
        };
        if (has("friends", false))
            return "friend";
        if (has("incomingRequests", true))
            return "incoming";
        if (has("outgoingRequests", true))
            return "outgoing";
        if (has("blockedUsers", false))
            return "blocked";
        return "none";
    }

    // Searches by the target's full username and returns the state the service reports. An empty
    // string means the target was not among the results, which differs from "none", a stranger who
    // was found.
    QString stateInSearch(const Account& who, const Account& target)
    {
        const HttpResult result = call("GET", "/friends/search?q=" + target.username, who);
        for (const QJsonValue& person : QJsonDocument::fromJson(result.body).array()) {
            if (person["userId"].toString() == target.id)
                return person["relationshipState"].toString();
        }
        return {};
    }

    // Goes through the real request and accept routes, so the friendship arises as it would for
    // users.
    void befriend(const Account& a, const Account& b)
    {
        const QString id =
            call("POST", "/friends/requests", a, {{"targetUserId", b.id}}).json()["friendshipId"].toString();
        QCOMPARE(call("POST", "/friends/requests/" + id + "/accept", b).status, 200);
    }

    // Reads the status from the caller's friend list, the stored view as opposed to the pushed
    // event. Empty when the two are not friends.
    QString friendStatus(const Account& who, const QString& friendId)
    {
        for (const QJsonValue& entry : call("GET", "/friends", who).json().value("friends").toArray()) {
            if (entry["userId"].toString() == friendId)
                return entry["status"].toString();
        }
        return {};
    }

    // Counts the service's own list of open hub connections for one user, each match adding 1. The
    // route is a test route outside the API path and is called without a token.
    int connectionsOf(const QString& userId)
    {
        int count = 0;
        for (const QJsonValue& connection :
             QJsonDocument::fromJson(http("GET", m_service.url("/__test/hub/connections")).body).array())
            count += connection["userId"].toString() == userId;
        return count;
    }

    DevService m_service;
    // Set up by the first row of searchTakesTextLiterally() and kept for the remaining rows,
    // because the test slot runs once per row.
    Account m_searcher;
    Account m_literal;
};

// Supplies main() and the application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestDevServiceFriends)
#include "tst_devservice_friends.moc"
