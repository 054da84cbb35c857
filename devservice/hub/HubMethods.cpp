/*
 * Turns a client's named call into work on the hub and a result or a refusal text. invoke() finds
 * the name in a fixed table, checks the argument list for all handlers in one place, then calls
 * the handler through a member pointer. Join handlers ask the database about access before they
 * change the registry, leave handlers skip that question, and typing handlers end in
 * announceTyping(), which sends to a group. No state is kept here between calls; group membership
 * lives in the registry.
 */
#include "HubMethods.h"

#include "../Database.h"
#include "HubConnection.h"
#include "HubRegistry.h"
#include "HubServer.h"
#include "Visibility.h"

#include <QJsonObject>

namespace nivola::devservice {

namespace {

HubCallResult done()
{
    return {QJsonValue::Null, {}};
}

// The error text alone marks a failure, so it must not be empty: succeeded() tests nothing else.
HubCallResult refused(const QString& error)
{
    return {QJsonValue::Null, error};
}

} // namespace

// A new method needs a row here as well as a handler, since invoke() knows no other names. The
// flag says whether the client must pass one id; a handler without one still receives an empty
// text, because all handlers share one signature.
const HubMethods::Method HubMethods::kMethods[] = {
    {QLatin1String("JoinServer"), true, &HubMethods::joinServer},
    {QLatin1String("LeaveServer"), true, &HubMethods::leaveServer},
    {QLatin1String("JoinChannel"), true, &HubMethods::joinChannel},
    {QLatin1String("LeaveChannel"), true, &HubMethods::leaveChannel},
    {QLatin1String("JoinConversation"), true, &HubMethods::joinConversation},
    {QLatin1String("LeaveConversation"), true, &HubMethods::leaveConversation},
    {QLatin1String("StartTyping"), true, &HubMethods::startTyping},
    {QLatin1String("StartConversationTyping"), true, &HubMethods::startConversationTyping},
    {QLatin1String("Ping"), false, &HubMethods::ping},
};

HubMethods::HubMethods(Database& db, HubRegistry& registry, HubServer& hub)
    : m_db(db), m_registry(registry), m_hub(hub)
{}

HubCallResult HubMethods::invoke(HubConnection& caller, const QString& method, const QJsonArray& arguments)
{
    for (const Method& candidate : kMethods) {
        if (method.compare(candidate.name, Qt::CaseInsensitive) != 0)
            continue;
        // The count must match exactly: Ping with one argument is refused as providing 1 where 0
        // are expected, and JoinChannel with two as providing 2 where 1 is expected.
        const qsizetype expected = candidate.takesId ? 1 : 0;
        if (arguments.size() != expected)
            return refused(QStringLiteral("Invocation provides %1 argument(s) but target expects %2.")
                               .arg(arguments.size())
                               .arg(expected));
        QString id;
        if (candidate.takesId) {
            id = arguments.first().toString();
            // toString() yields an empty text for a number such as 7, so handlers that take an id
            // can count on a non-empty one.
            if (!arguments.first().isString() || id.isEmpty())
                return refused(QStringLiteral("The argument of '%1' must be an id text.").arg(method));
        }
        return (this->*candidate.handler)(caller, id);
    }
    return refused(QStringLiteral("Unknown hub method '%1'.").arg(method));
}

HubCallResult HubMethods::joinServer(HubConnection& caller, const QString& serverId)
{
    if (!isServerMember(m_db, caller.userId(), serverId))
        return refused(QStringLiteral("Not a member of this server."));
    m_registry.join(&caller, HubServer::serverGroup(serverId));
    return done();
}

HubCallResult HubMethods::leaveServer(HubConnection& caller, const QString& serverId)
{
    // There is no membership check, so a user who has lost access can still leave. Leaving a group
    // that was not joined changes nothing and also succeeds.
    m_registry.leave(&caller, HubServer::serverGroup(serverId));
    return done();
}

HubCallResult HubMethods::joinChannel(HubConnection& caller, const QString& channelId)
{
    if (!canViewChannel(m_db, caller.userId(), channelId))
        return refused(QStringLiteral("You cannot view this channel."));
    m_registry.join(&caller, HubServer::channelGroup(channelId));
    return done();
}

HubCallResult HubMethods::leaveChannel(HubConnection& caller, const QString& channelId)
{
    m_registry.leave(&caller, HubServer::channelGroup(channelId));
    return done();
}

HubCallResult HubMethods::joinConversation(HubConnection& caller, const QString& conversationId)
{
    if (!canSeeConversation(m_db, caller.userId(), conversationId))
        return refused(QStringLiteral("You are not part of this conversation."));
    m_registry.join(&caller, HubServer::conversationGroup(conversationId));
    return done();
}

HubCallResult HubMethods::leaveConversation(HubConnection& caller, const QString& conversationId)
{
    m_registry.leave(&caller, HubServer::conversationGroup(conversationId));
    return done();
}

HubCallResult HubMethods::startTyping(HubConnection& caller, const QString& channelId)
{
    // Access is read afresh on each call, so having joined the channel earlier is neither needed
    // nor enough.
    if (!canViewChannel(m_db, caller.userId(), channelId))
        return refused(QStringLiteral("You cannot view this channel."));
    // Only someone who could post is shown as typing.
    if (!canSendInChannel(m_db, caller.userId(), channelId))
        return refused(QStringLiteral("You cannot send messages in this channel."));
    return announceTyping(caller, HubServer::channelGroup(channelId), QStringLiteral("TypingStarted"),
                          {QStringLiteral("channelId"), channelId});
}

HubCallResult HubMethods::startConversationTyping(HubConnection& caller, const QString& conversationId)
{
    if (!canSeeConversation(m_db, caller.userId(), conversationId))
        return refused(QStringLiteral("You are not part of this conversation."));
    return announceTyping(caller, HubServer::conversationGroup(conversationId),
                          QStringLiteral("ConversationTypingStarted"),
                          {QStringLiteral("conversationId"), conversationId});
}

HubCallResult HubMethods::announceTyping(HubConnection& caller, const QString& group, const QString& event,
                                         const std::pair<QString, QString>& place)
{
    // The names are read for each notice, so a changed display name shows at once. A user id
    // without a row is refused before anything is sent.
    const auto user =
        m_db.one(QStringLiteral("SELECT username, display_name FROM users WHERE id = ?"), {caller.userId()});
    if (!user)
        return refused(QStringLiteral("No such user."));
    const QJsonObject typing{{place.first, place.second},
                             {"userId", caller.userId()},
                             {"username", user->value(QStringLiteral("username")).toString()},
                             {"displayName", user->value(QStringLiteral("display_name")).toString()}};
    // The typist's other devices need no notice of their own typing.
    m_hub.sendToGroupExceptUser(group, event, QJsonArray{typing}, caller.userId());
    // The number of receivers is ignored, so the call succeeds even when nobody else is in the
    // group.
    return done();
}

HubCallResult HubMethods::ping(HubConnection&, const QString&)
{
    return done();
}

} // namespace nivola::devservice
