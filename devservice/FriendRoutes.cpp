/*
 * Serves the friends API: the overview, user search, friend requests, friendships and blocks.
 * registerFriendRoutes() ties each path to a handler, which takes the caller from request.userId,
 * checks the rules, changes the tables and then tells both users through the hub. A friendship row
 * stands for a pair of users whatever their order, while requester_id and addressee_id keep the
 * direction and status is pending, accepted or rejected. Blocks are directed and live in
 * user_blocks, and creating one deletes the pair's friendship row.
 */
#include "Database.h"
#include "Friendships.h"
#include "Notifications.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"
#include "hub/HubServer.h"

#include <QJsonArray>

namespace nivola::devservice {

namespace {

// Enough for any real circle; the limits keep one account from flooding others with requests.
constexpr int kMaxFriends = 5000;
// Counts pending requests only, so each answer or cancellation frees a place.
constexpr int kMaxOutgoingRequests = 100;
constexpr int kMaxSearchResults = 25;

Response friendsError(int status, const QString& code, const QString& message)
{
    return Response::error(status, code, message);
}

// Gives the same key for either order of the arguments: ("b7", "a3") and ("a3", "b7") both become
// "a3:b7". Rows are stored and looked up by this text, so changing the format would orphan
// existing ones.
QString pairKey(const QString& a, const QString& b)
{
    return a < b ? a + QLatin1Char(':') + b : b + QLatin1Char(':') + a;
}

// Keeps a missing value apart from an empty text: SQL NULL becomes JSON null, not "".
QJsonValue nullable(const Row& row, const QString& column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

// {userId, username, displayName, avatarUrl, status} of a row with the users' columns under `u_`.
QJsonObject personJson(const Row& row)
{
    return {{"userId", row.value(QStringLiteral("u_id")).toString()},
            {"username", row.value(QStringLiteral("u_username")).toString()},
            {"displayName", row.value(QStringLiteral("u_display_name")).toString()},
            {"avatarUrl", nullable(row, QStringLiteral("u_avatar_url"))},
            {"status", shownPresence(row.value(QStringLiteral("u_status")).toString())}};
}

// The aliases keep these columns apart from the id, status and created_at of the tables they are
// joined with, as a Row holds one value per name. Queries using them must call the users table
// `u`.
const QString kPersonColumns =
    QStringLiteral("u.id AS u_id, u.username AS u_username, u.display_name AS "
                   "u_display_name, u.avatar_url AS u_avatar_url, u.status AS u_status");

// Direct conversations carry the same key as friendships, so the pair finds its conversation in
// either order; nullopt means the two have none.
std::optional<QString> directConversationId(Database& db, const QString& a, const QString& b)
{
    const auto row =
        db.one(QStringLiteral("SELECT id FROM conversations WHERE direct_key = ?"), {pairKey(a, b)});
    if (!row)
        return std::nullopt;
    return row->value(QStringLiteral("id")).toString();
}

// Builds the whole friends page for `me`: accepted friends, pending requests in both directions
// and blocks in both directions. Rejected requests appear in none of the lists.
QJsonObject overviewJson(Database& db, const QString& me)
{
    QJsonArray friends;
    // The caller may be on either side of a friendship, so the CASE joins the user on the other
    // side. The three placeholders are all the caller's id.
    for (const Row& row :
         db.all(QStringLiteral(
                    "SELECT f.responded_at, f.created_at, %1 FROM friendships f JOIN users u ON u.id = "
                    "CASE WHEN f.requester_id = ? THEN f.addressee_id ELSE f.requester_id END WHERE "
                    "f.status = 'accepted' AND (f.requester_id = ? OR f.addressee_id = ?) "
                    "ORDER BY u.display_name")
                    .arg(kPersonColumns),
                {me, me, me})) {
        QJsonObject entry = personJson(row);
        // This runs one more query for each friend.
        const auto direct = directConversationId(db, me, entry.value("userId").toString());
        entry.insert("directConversationId", direct ? QJsonValue(*direct) : QJsonValue(QJsonValue::Null));
        // The friendship dates from the answer to the request; a row without that time falls back
        // to when it was created.
        const QVariant since = row.value(QStringLiteral("responded_at"));
        entry.insert("friendsSince",
                     (since.isNull() ? row.value(QStringLiteral("created_at")) : since).toString());
        friends.append(entry);
    }
    // `mine` and `theirs` are column names and go into the SQL text, since only values can be
    // bound; they come from the literals below. With mine = addressee_id and theirs =
    // requester_id, the list holds the people who asked the caller.
    const auto requests = [&db, &me](const QString& mine, const QString& theirs) {
        QJsonArray list;
        for (const Row& row :
             db.all(QStringLiteral("SELECT f.id AS f_id, f.created_at, %1 FROM friendships f "
                                   "JOIN users u ON u.id = f.%2 WHERE f.status = 'pending' "
                                   "AND f.%3 = ? ORDER BY f.created_at DESC")
                        .arg(kPersonColumns, theirs, mine),
                    {me}))
            list.append(QJsonObject{{"friendshipId", row.value(QStringLiteral("f_id")).toString()},
                                    {"user", personJson(row)},
                                    {"createdAt", row.value(QStringLiteral("created_at")).toString()}});
        return list;
    };
    const auto blocks = [&db, &me](const QString& mine, const QString& theirs) {
        QJsonArray list;
        for (const Row& row :
             db.all(QStringLiteral("SELECT b.created_at, %1 FROM user_blocks b JOIN users u ON "
                                   "u.id = b.%2 WHERE b.%3 = ? ORDER BY b.created_at DESC")
                        .arg(kPersonColumns, theirs, mine),
                    {me})) {
            QJsonObject entry = personJson(row);
            // Presence is not shown between people separated by a block, in either direction.
            entry.remove("status");
            entry.insert("blockedAt", row.value(QStringLiteral("created_at")).toString());
            list.append(entry);
        }
        return list;
    };
    // Swapping the two column names turns incoming requests into outgoing ones, and the users
    // blocked by the caller into those who blocked the caller.
    return {{"friends", friends},
            {"incomingRequests", requests(QStringLiteral("addressee_id"), QStringLiteral("requester_id"))},
            {"outgoingRequests", requests(QStringLiteral("requester_id"), QStringLiteral("addressee_id"))},
            {"blockedUsers", blocks(QStringLiteral("blocker_id"), QStringLiteral("blocked_id"))},
            {"blockedByUsers", blocks(QStringLiteral("blocked_id"), QStringLiteral("blocker_id"))}};
}

// Returns the pair's row whatever its status and whoever asked, so a caller must still look at the
// status: a rejected request is found here too.
std::optional<Row> friendshipBetween(Database& db, const QString& a, const QString& b)
{
    return db.one(QStringLiteral("SELECT * FROM friendships WHERE pair_key = ?"), {pairKey(a, b)});
}

// Both users get the same payload. The conversation id is left out when there is none, unlike the
// overview, which sends null. cancelRequest() calls this after deleting the row, so the friendship
// id may no longer lead to anything.
void friendshipUpdated(Service& service, const QString& a, const QString& b, const QString& friendshipId)
{
    QJsonObject payload{{"friendshipId", friendshipId}};
    if (const auto direct = directConversationId(service.db(), a, b))
        payload.insert("directConversationId", *direct);
    for (const QString& userId : {a, b})
        service.hub().sendToUser(userId, QStringLiteral("FriendshipUpdated"), QJsonArray{payload});
}

// The event carries an empty object and goes to both users, so it says that something changed but
// not who blocked whom.
void blockUpdated(Service& service, const QString& a, const QString& b)
{
    for (const QString& userId : {a, b})
        service.hub().sendToUser(userId, QStringLiteral("UserBlockUpdated"), QJsonArray{QJsonObject{}});
}

Response getOverview(Service& service, Request& request)
{
    return Response::json(overviewJson(service.db(), request.userId));
}

// LIKE treats "%", "_" and the escape character as wildcards; here they are the text typed.
QString likePattern(const QString& text)
{
    // "50%_a" becomes "%50\%\_a%", which finds that text anywhere in a name. The query must
    // declare the backslash with ESCAPE, because SQLite's LIKE has no escape character by default.
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

Response search(Service& service, Request& request)
{
    Database& db = service.db();
    // A missing or blank query ends with an empty list; otherwise its pattern would be "%%" and
    // match everyone.
    const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    QJsonArray results;
    if (query.isEmpty())
        return Response::json(results);
    // Both LIKE tests use the pattern, but the sort compares the username with the text as typed.
    // That comparison is 1 or 0, so descending order puts an exact match first: "ann" lists the
    // user Ann before Anna, and the limit cannot cut her off in favour of partial matches.
    const QString pattern = likePattern(query);
    // People who blocked the caller are not found by them.
    const QList<Row> rows =
        db.all(QStringLiteral(
                   "SELECT %1 FROM users u WHERE u.id != ? AND u.is_bot = 0 AND (u.username LIKE ? ESCAPE "
                   "'\\' OR u.display_name LIKE ? ESCAPE '\\') AND NOT EXISTS (SELECT 1 FROM user_blocks b "
                   "WHERE b.blocker_id = u.id AND b.blocked_id = ?) ORDER BY lower(u.username) = lower(?) "
                   "DESC, u.display_name LIMIT %2")
                   .arg(kPersonColumns)
                   .arg(kMaxSearchResults),
               {request.userId, pattern, pattern, request.userId, query});
    for (const Row& row : rows) {
        QJsonObject result = personJson(row);
        const QString otherId = result.value("userId").toString();
        QString state = QStringLiteral("none");
        // The caller's own block decides the state before any friendship is looked at.
        if (hasBlocked(db, request.userId, otherId)) {
            state = QStringLiteral("blocked");
        } else if (const auto friendship = friendshipBetween(db, request.userId, otherId)) {
            const QString status = friendship->value(QStringLiteral("status")).toString();
            const bool mine = friendship->value(QStringLiteral("requester_id")).toString() == request.userId;
            if (status == QLatin1String("accepted")) {
                state = QStringLiteral("friends");
            } else if (status == QLatin1String("pending")) {
                state = mine ? QStringLiteral("outgoing") : QStringLiteral("incoming");
                // Only a pending request carries its id, which the accept, reject and cancel
                // routes need.
                result.insert("friendshipId", friendship->value(QStringLiteral("id")).toString());
            } else if (mine) {
                // Only the one who asked sees the rejection; for the user who rejected the request
                // the state stays "none".
                state = QStringLiteral("rejected");
            }
        }
        result.insert("relationshipState", state);
        results.append(result);
    }
    return Response::json(results);
}

// The query must return a row, as COUNT(*) does even without matches, and a single column, because
// a Row is ordered by column name and not by position in the SELECT.
int countOf(Database& db, const QString& sql, const QVariantList& values)
{
    return db.one(sql, values)->first().toInt();
}

// Checks run from the target itself through blocks and the existing row to the limits, and the
// first one that fails decides the error code. Nothing is written until all have passed.
Response sendRequest(Service& service, Request& request)
{
    Database& db = service.db();
    const QString me = request.userId;
    const QString targetId = request.json.value("targetUserId").toString();
    if (targetId == me)
        return friendsError(400, QStringLiteral("friends.request_self"),
                            QStringLiteral("You cannot send a friend request to yourself."));
    // Bots get the same answer as unknown ids, so they cannot be befriended.
    const auto target = findUser(db, targetId);
    if (!target || target->value(QStringLiteral("is_bot")).toBool())
        return friendsError(404, QStringLiteral("friends.user_not_found"),
                            QStringLiteral("The user could not be found."));
    // The caller's own block is tested first, so when both have blocked each other the caller
    // hears about the one they can lift.
    if (hasBlocked(db, me, targetId))
        return friendsError(403, QStringLiteral("friends.user_blocked"),
                            QStringLiteral("Remove your block before sending a friend request."));
    if (hasBlocked(db, targetId, me))
        return friendsError(403, QStringLiteral("friends.blocked_by_user"),
                            QStringLiteral("This user is not accepting friend requests from you."));
    // Pending and accepted rows end the call here. A rejected one falls through, whichever of the
    // two had asked, so the user who refused may later send a request of their own.
    const auto existing = friendshipBetween(db, me, targetId);
    if (existing) {
        const QString status = existing->value(QStringLiteral("status")).toString();
        if (status == QLatin1String("accepted"))
            return friendsError(409, QStringLiteral("friends.already_friends"),
                                QStringLiteral("You are already friends."));
        if (status == QLatin1String("pending")) {
            if (existing->value(QStringLiteral("requester_id")).toString() == me)
                return friendsError(409, QStringLiteral("friends.request_duplicate"),
                                    QStringLiteral("A friend request is already pending."));
            return friendsError(409, QStringLiteral("friends.request_incoming"),
                                QStringLiteral("This user has already sent you a friend request."));
        }
    }
    // With 99 requests waiting another is accepted; with 100 it is refused.
    if (countOf(
            db,
            QStringLiteral("SELECT COUNT(*) FROM friendships WHERE requester_id = ? AND status = 'pending'"),
            {me}) >= kMaxOutgoingRequests)
        return friendsError(429, QStringLiteral("friends.request_limit"),
                            QStringLiteral("Too many friend requests are waiting for an answer."));
    const QString friendsCount =
        QStringLiteral("SELECT COUNT(*) FROM friendships WHERE status = 'accepted' AND "
                       "(requester_id = ? OR addressee_id = ?)");
    // The user's id is bound twice because they may stand on either side of a friendship. Both
    // lists need room, and answerRequest() tests this again since they can fill up while the
    // request waits.
    if (countOf(db, friendsCount, {me, me}) >= kMaxFriends ||
        countOf(db, friendsCount, {targetId, targetId}) >= kMaxFriends)
        return friendsError(409, QStringLiteral("friends.friend_limit"),
                            QStringLiteral("The friends list is full."));

    // A rejected request is replaced: asking again starts afresh.
    if (existing)
        db.exec(QStringLiteral("DELETE FROM friendships WHERE id = ?"),
                {existing->value(QStringLiteral("id"))});
    // A fresh id means that the id of a replaced request no longer finds anything.
    const QString id = newId();
    db.exec(QStringLiteral(
                "INSERT INTO friendships (id, requester_id, addressee_id, pair_key, status, created_at) "
                "VALUES (?, ?, ?, ?, 'pending', ?)"),
            {id, me, targetId, pairKey(me, targetId), service.clock().nowIso()});
    // Events follow the write, so a client that reloads on hearing them finds the new row. Both
    // users get the update, but only the target is notified of the request.
    friendshipUpdated(service, me, targetId, id);
    notifyFriendship(service, targetId, QStringLiteral("friend_request_received"), me, id);
    return Response::json(QJsonObject{{"friendshipId", id}, {"status", "pending"}});
}

// The pending request `friendshipId` where the caller is on the `side` ("requester_id" or
// "addressee_id"); anyone else's request does not exist for them.
std::optional<Row> pendingRequest(Database& db, const QString& friendshipId, const QString& side,
                                  const QString& me)
{
    // `side` is a column name and cannot be bound, so callers must pass a literal and never input.
    // The status test means a request can be answered once: a second accept finds nothing.
    return db.one(
        QStringLiteral("SELECT * FROM friendships WHERE id = ? AND status = 'pending' AND %1 = ?").arg(side),
        {friendshipId, me});
}

// One answer covers unknown ids, requests already answered and requests of other people, so the
// caller cannot tell which it was.
Response requestNotFound()
{
    return friendsError(404, QStringLiteral("friends.request_not_found"),
                        QStringLiteral("The friend request could not be found."));
}

// Shared by accepting and rejecting, which differ in the limit check, the stored status, the
// notification and the response.
Response answerRequest(Service& service, Request& request, bool accept)
{
    Database& db = service.db();
    const QString id = request.param(QStringLiteral("friendshipId"));
    // Only the addressee may answer; a requester trying to accept their own request gets a 404.
    const auto pending = pendingRequest(db, id, QStringLiteral("addressee_id"), request.userId);
    if (!pending)
        return requestNotFound();
    const QString requester = pending->value(QStringLiteral("requester_id")).toString();
    // Rejecting skips the limits, so a user with a full list can still clear incoming requests.
    if (accept) {
        const QString friendsCount =
            QStringLiteral("SELECT COUNT(*) FROM friendships WHERE status = 'accepted' "
                           "AND (requester_id = ? OR addressee_id = ?)");
        if (countOf(db, friendsCount, {request.userId, request.userId}) >= kMaxFriends ||
            countOf(db, friendsCount, {requester, requester}) >= kMaxFriends)
            return friendsError(409, QStringLiteral("friends.friend_limit"),
                                QStringLiteral("The friends list is full."));
    }
    // A rejected row is kept, not deleted: search() shows it to the requester as "rejected", and
    // sendRequest() replaces it when either user asks again.
    db.exec(QStringLiteral("UPDATE friendships SET status = ?, responded_at = ? WHERE id = ?"),
            {accept ? QStringLiteral("accepted") : QStringLiteral("rejected"), service.clock().nowIso(), id});
    friendshipUpdated(service, request.userId, requester, id);
    // A rejection sends no notification; the requester gets only the general update above.
    if (accept)
        notifyFriendship(service, requester, QStringLiteral("friend_request_accepted"), request.userId, id);
    return accept ? Response::json(QJsonObject{{"friendshipId", id}, {"status", "accepted"}})
                  : Response::noContent();
}

Response acceptRequest(Service& service, Request& request)
{
    return answerRequest(service, request, true);
}

Response rejectRequest(Service& service, Request& request)
{
    return answerRequest(service, request, false);
}

Response cancelRequest(Service& service, Request& request)
{
    Database& db = service.db();
    const QString id = request.param(QStringLiteral("friendshipId"));
    // Only the requester can withdraw a request, and only while it is unanswered.
    const auto pending = pendingRequest(db, id, QStringLiteral("requester_id"), request.userId);
    if (!pending)
        return requestNotFound();
    // Unlike a rejection, cancelling leaves no row behind. `pending` is a copy of the row, so the
    // addressee can still be read from it afterwards.
    db.exec(QStringLiteral("DELETE FROM friendships WHERE id = ?"), {id});
    friendshipUpdated(service, request.userId, pending->value(QStringLiteral("addressee_id")).toString(), id);
    return Response::noContent();
}

Response removeFriend(Service& service, Request& request)
{
    Database& db = service.db();
    const QString otherId = request.param(QStringLiteral("userId"));
    // Either friend may end the friendship, whoever had asked. A pending or rejected row counts as
    // not being friends and stays untouched.
    const auto friendship = friendshipBetween(db, request.userId, otherId);
    if (!friendship || friendship->value(QStringLiteral("status")).toString() != QLatin1String("accepted"))
        return friendsError(404, QStringLiteral("friends.not_friends"),
                            QStringLiteral("This user is not your friend."));
    db.exec(QStringLiteral("DELETE FROM friendships WHERE id = ?"),
            {friendship->value(QStringLiteral("id"))});
    // Each side is told the id of the other: when A removes B, A receives B's id and B receives
    // A's.
    service.hub().sendToUser(request.userId, QStringLiteral("FriendshipRemoved"),
                             QJsonArray{QJsonObject{{"userId", otherId}}});
    service.hub().sendToUser(otherId, QStringLiteral("FriendshipRemoved"),
                             QJsonArray{QJsonObject{{"userId", request.userId}}});
    return Response::noContent();
}

Response blockUser(Service& service, Request& request)
{
    Database& db = service.db();
    const QString targetId = request.json.value("targetUserId").toString();
    if (targetId == request.userId)
        return friendsError(400, QStringLiteral("friends.block_self"),
                            QStringLiteral("You cannot block yourself."));
    const auto target = findUser(db, targetId);
    if (!target || target->value(QStringLiteral("is_bot")).toBool())
        return friendsError(404, QStringLiteral("friends.user_not_found"),
                            QStringLiteral("The user could not be found."));
    // Blocking twice keeps the first block and its time.
    if (!hasBlocked(db, request.userId, targetId)) {
        // The new block and the deletion below commit together, so no reader sees a blocked pair
        // that is still befriended.
        db.begin();
        db.exec(
            QStringLiteral("INSERT INTO user_blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)"),
            {request.userId, targetId, service.clock().nowIso()});
        // A block ends the friendship and any request between the two.
        db.exec(QStringLiteral("DELETE FROM friendships WHERE pair_key = ?"),
                {pairKey(request.userId, targetId)});
        db.commit();
    }
    // Sent for a repeated block as well. No FriendshipRemoved event goes out here, so this is what
    // tells clients that a friendship may have ended.
    blockUpdated(service, request.userId, targetId);
    return Response::json(QJsonObject{{"blockedUserId", targetId}});
}

Response unblockUser(Service& service, Request& request)
{
    Database& db = service.db();
    const QString otherId = request.param(QStringLiteral("userId"));
    // Looks only at the caller's own block. One set by the other user stays in force, and a
    // friendship that the block ended does not come back.
    if (!hasBlocked(db, request.userId, otherId))
        return friendsError(404, QStringLiteral("friends.block_not_found"),
                            QStringLiteral("This user is not blocked."));
    db.exec(QStringLiteral("DELETE FROM user_blocks WHERE blocker_id = ? AND blocked_id = ?"),
            {request.userId, otherId});
    blockUpdated(service, request.userId, otherId);
    return Response::noContent();
}

} // namespace

// Each route asks for Access::User, and the handlers rely on it: they use request.userId as the
// caller without checking it. The names in braces must match the ones the handlers pass to
// request.param().
void registerFriendRoutes(Router& router, Service& service)
{
    router.add("GET", QStringLiteral("/api/friends"), Access::User, bound(service, getOverview));
    router.add("GET", QStringLiteral("/api/friends/search"), Access::User, bound(service, search));
    router.add("POST", QStringLiteral("/api/friends/requests"), Access::User, bound(service, sendRequest));
    router.add("POST", QStringLiteral("/api/friends/requests/{friendshipId}/accept"), Access::User,
               bound(service, acceptRequest));
    router.add("POST", QStringLiteral("/api/friends/requests/{friendshipId}/reject"), Access::User,
               bound(service, rejectRequest));
    router.add("DELETE", QStringLiteral("/api/friends/requests/{friendshipId}"), Access::User,
               bound(service, cancelRequest));
    router.add("POST", QStringLiteral("/api/friends/blocks"), Access::User, bound(service, blockUser));
    router.add("DELETE", QStringLiteral("/api/friends/blocks/{userId}"), Access::User,
               bound(service, unblockUser));
    router.add("DELETE", QStringLiteral("/api/friends/{userId}"), Access::User, bound(service, removeFriend));
}

} // namespace nivola::devservice
