/*
 * Answers who is befriended or blocked from the database and spreads presence changes over the
 * hub. setUserPresence stores a changed status and hands it to announcePresence, which collects
 * the recipients by query and sends the events. Nothing is cached here, so each call sees the rows
 * as they are at that moment.
 */
#include "Friendships.h"

#include "Service.h"
#include "hub/HubServer.h"

#include <QJsonArray>

namespace nivola::devservice {

namespace {

const QStringList kPresences{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                             QStringLiteral("offline")};

} // namespace

bool areFriends(Database& db, const QString& a, const QString& b)
{
    // One row holds a friendship in whichever direction it was asked, so both orders are tested:
    // the arguments bind as (a, b) or (b, a). A row with another status does not count.
    return db
        .one(QStringLiteral(
                 "SELECT 1 FROM friendships WHERE status = 'accepted' AND "
                 "((requester_id = ? AND addressee_id = ?) OR (requester_id = ? AND addressee_id = ?))"),
             {a, b, b, a})
        .has_value();
}

bool hasBlocked(Database& db, const QString& blockerId, const QString& blockedId)
{
    return db
        .one(QStringLiteral("SELECT 1 FROM user_blocks WHERE blocker_id = ? AND blocked_id = ?"),
             {blockerId, blockedId})
        .has_value();
}

bool blockedEitherWay(Database& db, const QString& a, const QString& b)
{
    return hasBlocked(db, a, b) || hasBlocked(db, b, a);
}

QString shownPresence(const QString& stored)
{
    // Matching is exact and case-sensitive, so "Idle" or an empty value is shown as offline.
    return kPresences.contains(stored) ? stored : QStringLiteral("offline");
}

void announcePresence(Service& service, const QString& userId, const QString& status)
{
    Database& db = service.db();
    // The hub takes the event's arguments as an array; this event has one argument, an object.
    const QJsonArray payload{QJsonObject{{"userId", userId}, {"status", status}}};
    QStringList groups;
    for (const Row& row : db.all(QStringLiteral("SELECT server_id FROM members WHERE user_id = ?"), {userId}))
        groups << HubServer::serverGroup(row.value(QStringLiteral("server_id")).toString());
    // The list starts with the user, whom the query below excludes, so the user's other
    // connections hear of the change too.
    QStringList users{userId};
    // The self-join goes from the user's conversations to their other members; DISTINCT keeps
    // someone who shares three conversations from being listed three times.
    for (const Row& row :
         db.all(QStringLiteral("SELECT DISTINCT other.user_id FROM conversation_members mine JOIN "
                               "conversation_members other ON other.conversation_id = mine.conversation_id "
                               "WHERE mine.user_id = ? AND other.user_id != ?"),
                {userId, userId}))
        users << row.value(QStringLiteral("user_id")).toString();
    service.hub().sendToGroupsAndUsers(groups, users, QStringLiteral("PresenceChanged"), payload);
    // Friends see it in their friends list even without a shared server or conversation.
    for (const Row& row :
         db.all(QStringLiteral("SELECT CASE WHEN requester_id = ? THEN addressee_id ELSE "
                               "requester_id END AS friend_id FROM friendships WHERE "
                               "status = 'accepted' AND (requester_id = ? OR addressee_id = ?)"),
                {userId, userId, userId}))
        service.hub().sendToUser(row.value(QStringLiteral("friend_id")).toString(),
                                 QStringLiteral("FriendPresenceChanged"), payload);
}

void setUserPresence(Service& service, const QString& userId, const QString& status)
{
    Database& db = service.db();
    const auto before = db.one(QStringLiteral("SELECT status FROM users WHERE id = ?"), {userId});
    if (!before)
        return;
    // An unknown user or an unchanged status ends here, with no write and no events.
    if (before->value(QStringLiteral("status")).toString() == status)
        return;
    db.exec(QStringLiteral("UPDATE users SET status = ? WHERE id = ?"), {status, userId});
    announcePresence(service, userId, status);
}

} // namespace nivola::devservice
