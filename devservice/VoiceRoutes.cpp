/*
 * Keeps track of who is in which voice room, hands out the media server tokens for joining and
 * takes people out again. A join checks the rights, records the user in the service's in-memory
 * occupancy, signs a grant and announces the arrival; removeFromChannel() and
 * removeFromConversation() undo that. When the service itself ends a stay, the user is also
 * removed at the media server and their earlier grants are revoked as of a time kept in
 * `revokedBefore`, which mediaToken() respects for the next grant. A room whose last user leaves
 * loses its entry, so the occupancy holds no empty rooms.
 */
#include "Community.h"
#include "Crypto.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "VoiceRooms.h"
#include "hub/HubServer.h"
#include "hub/Visibility.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

namespace nivola::devservice {

namespace {

// The media server's rooms: one per server channel and one per conversation call.
const QString kChannelRoomPrefix = QStringLiteral("channel:");
// The prefixes keep the two kinds of room apart even if a channel and a conversation had the same
// id, and participantLeft() uses them to tell which kind a report is about.
const QString kConversationRoomPrefix = QStringLiteral("conversation:");
// Clocks of the service and the media server may differ a little.
constexpr qint64 kTokenLeewaySeconds = 60;
// A departure report lives a minute; one that claims to live longer is not the media server's.
constexpr qint64 kReportLifetimeSeconds = 120;
const QString kMediaServerSubject = QStringLiteral("nivola-sfu");
const QString kServiceAudience = QStringLiteral("nivola-service");
// The media server's room service call that ends a participant's session.
const QString kRemoveParticipantPath = QStringLiteral("/twirp/livekit.RoomService/RemoveParticipant");
constexpr qint64 kAdminTokenLifetimeSeconds = 60;

Response voiceChannelNotFound()
{
    return Response::error(404, QStringLiteral("voice.channel_not_found"),
                           QStringLiteral("Voice channel not found."));
}

// All three options are needed: if one is empty, joins answer 503, removals are not sent to the
// media server and its reports are refused.
bool voiceConfigured(const Service& service)
{
    const ServiceOptions& options = service.options();
    return !options.voiceUrl.isEmpty() && !options.voiceKey.isEmpty() && !options.voiceSecret.isEmpty();
}

QJsonObject participantJson(Service& service, const QString& userId)
{
    // A user whose record is gone still gets an entry, with the id as display name and a null
    // avatar, so a missing row does not break a participant list or an event.
    const auto user =
        service.db().one(QStringLiteral("SELECT display_name, avatar_url FROM users WHERE id = ?"), {userId});
    return QJsonObject{
        {"userId", userId},
        {"displayName", user ? user->value(QStringLiteral("display_name")).toString() : userId},
        {"avatarUrl", user ? textOrNull(user->value(QStringLiteral("avatar_url"))) : QJsonValue()},
    };
}

// The line break keeps different pairs from running together into one key: without it, `channel:1`
// with user `23` and `channel:12` with user `3` would both give `channel:123`.
QString revocationKey(const QString& room, const QString& userId)
{
    return room + QLatin1Char('\n') + userId;
}

// User grants and the service's own admin calls are both signed here with the same secret, so the
// claims alone decide what a token allows.
QString signedMediaToken(const Service& service, const QJsonObject& claims)
{
    const QByteArray signingInput = crypto::base64Url(R"({"alg":"HS256"})") + '.' +
                                    crypto::base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return QString::fromLatin1(
        signingInput + '.' +
        crypto::base64Url(crypto::hmacSha256(service.options().voiceSecret.toUtf8(), signingInput)));
}

// A LiveKit access token: HS256 over the media server's key and secret, identity = user id and
// name = display name, allowed into one room with the sources the caller's rights allow.
QString mediaToken(Service& service, const QString& userId, const QString& displayName, const QString& room,
                   const QStringList& sources)
{
    const ServiceOptions& options = service.options();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // After a removal the media server refuses grants valid from before it: this one is valid
    // from then on (within the media server's leeway when that is a moment ahead). Valid from now
    // otherwise, not earlier: a removal remembered only by the media server (this service
    // restarted since) still lets grants through from the second after it.
    const qint64 notBefore = std::max(now, service.voice().revokedBefore.value(revocationKey(room, userId)));
    // With no sources, `canPublish` is false and the source list is left out: the user can listen
    // and send data but not publish a track.
    QJsonObject video{
        {"roomJoin", true},       {"room", room}, {"canSubscribe", true}, {"canPublish", !sources.isEmpty()},
        {"canPublishData", true},
    };
    if (!sources.isEmpty())
        video.insert(QStringLiteral("canPublishSources"), QJsonArray::fromStringList(sources));
    // The lifetime is counted from now and not from `nbf`, so a grant whose start was moved ahead
    // by a removal is valid for slightly less time.
    const QJsonObject claims{
        {"iss", options.voiceKey},
        {"sub", userId},
        {"name", displayName},
        {"nbf", notBefore},
        {"exp", now + options.voiceTokenLifetimeSeconds},
        {"video", video},
    };
    return signedMediaToken(service, claims);
}

// Ends the user's session in a room of the media server and revokes the grants handed out for it
// so far, as LiveKit's room service does: a grant lives for hours, and whoever was taken out must
// not come back with it. Fire and forget: a user who is not connected is answered "not found",
// and their grants are revoked all the same.
void removeFromMediaServer(Service& service, const QString& room, const QString& userId)
{
    // Without a configured media server nothing is sent, and no revocation time is recorded
    // either.
    if (!voiceConfigured(service))
        return;
    // Reuses the address that clients connect to: wss becomes https and any other scheme http,
    // host and port stay, and the path and query are replaced.
    QUrl url(service.options().voiceUrl);
    url.setScheme(url.scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    url.setPath(kRemoveParticipantPath);
    url.setQuery(QString());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Strictly after every grant issued so far, the last second included.
    qint64& revokedBefore = service.voice().revokedBefore[revocationKey(room, userId)];
    // At second 1000 a first removal gives 1001, and mediaToken() then starts a new grant at 1001.
    // A second removal within that same second gives max(1000, 1001) + 1 = 1002, which lies past
    // the new grant as well. With now + 1 alone it would be 1001 again, and that grant would stay
    // valid.
    revokedBefore = std::max(now, revokedBefore) + 1;
    // An admin grant for this one room, good for a minute. Its start lies 60 seconds back, so a
    // media server whose clock runs a little behind does not take it for a token of the future.
    const QJsonObject claims{
        {"iss", service.options().voiceKey},
        {"sub", QStringLiteral("nivola-service")},
        {"nbf", now - kTokenLeewaySeconds},
        {"exp", now + kAdminTokenLifetimeSeconds},
        {"video", QJsonObject{{"roomAdmin", true}, {"room", room}}},
    };
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + signedMediaToken(service, claims).toLatin1());
    // After 5 seconds without progress the call is aborted; the handler below then finds no HTTP
    // status, reads it as 0 and logs a warning.
    request.setTransferTimeout(5000);
    // The manager is created at the first removal and found again by its name at later ones. The
    // service is its parent and so deletes it at the end.
    auto* network = service.findChild<QNetworkAccessManager*>(QStringLiteral("mediaServerAdmin"));
    if (!network) {
        network = new QNetworkAccessManager(&service);
        network->setObjectName(QStringLiteral("mediaServerAdmin"));
        // The media server is local: a proxy of the environment must not see its admin calls.
        network->setProxy(QNetworkProxy::NoProxy);
    }
    const QJsonObject body{
        {"room", room},
        {"identity", userId},
        // proto3 JSON writes 64-bit integers as strings.
        {"revoke_token_ts", QString::number(revokedBefore)},
    };
    QNetworkReply* reply = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Room and user are copied into the handler, since it runs after this function has returned
    // and the references may be gone by then. deleteLater() is needed because the manager would
    // otherwise keep each finished reply until it is destroyed itself.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, room, userId] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200 && status != 404)
            qWarning("media server did not remove %s from %s: %d %s", qPrintable(userId), qPrintable(room),
                     status, qPrintable(reply->errorString()));
        reply->deleteLater();
    });
}

// Checks a departure report of the media server: HS256 with the shared key, unexpired and short
// lived, from the media server to the service (users' grants share the key, and carry a video
// grant instead), about exactly this room and identity.
bool fromMediaServer(const Service& service, const Request& request, const QString& room,
                     const QString& identity)
{
    const QByteArray authorization = request.header("Authorization");
    if (!voiceConfigured(service) || !authorization.startsWith("Bearer "))
        return false;
    // Skips the 7 characters of "Bearer " and expects header, payload and signature.
    const QList<QByteArray> parts = authorization.mid(7).trimmed().split('.');
    if (parts.size() != 3)
        return false;
    const auto header = crypto::fromBase64Url(parts[0]);
    const auto payload = crypto::fromBase64Url(parts[1]);
    const auto signature = crypto::fromBase64Url(parts[2]);
    if (!header || !payload || !signature)
        return false;
    // The signature is checked before the claims are read, over the encoded parts exactly as they
    // were received.
    const QByteArray expected =
        crypto::hmacSha256(service.options().voiceSecret.toUtf8(), parts[0] + '.' + parts[1]);
    if (!crypto::equalConstantTime(*signature, expected))
        return false;
    if (QJsonDocument::fromJson(*header).object().value("alg").toString() != QLatin1String("HS256"))
        return false;
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // In a JWT `aud` may be a single string or a list; in a list it is enough that the service is
    // among the entries.
    const QJsonValue audience = claims.value("aud");
    const bool toService = audience.isArray() ? audience.toArray().contains(QJsonValue(kServiceAudience))
                                              : audience.toString() == kServiceAudience;
    // An `exp` that is not a whole number reads as 0 and fails as long expired. At second 1000
    // values from 940 to 1120 pass: up to 60 seconds past the expiry for differing clocks, and at
    // most 120 seconds ahead.
    const qint64 expiry = claims.value("exp").toInteger();
    return claims.value("iss").toString() == service.options().voiceKey &&
           claims.value("sub").toString() == kMediaServerSubject && toService && !claims.contains("video") &&
           claims.contains("exp") && expiry + kTokenLeewaySeconds >= now &&
           expiry <= now + kReportLifetimeSeconds && claims.value("room").toString() == room &&
           claims.value("identity").toString() == identity;
}

// The filter applies to the user concerned as well: someone taken out because they may no longer
// see the channel does not get this event about themselves.
void announce(Service& service, const QString& serverId, const QString& channelId, const QString& userId,
              const QString& action)
{
    QJsonObject event = participantJson(service, userId);
    event.insert(QStringLiteral("action"), action);
    event.insert(QStringLiteral("channelId"), channelId);
    // Who is in a channel is told only to those who may see the channel, as the voice state is.
    Database& db = service.db();
    service.hub().sendToGroupsWhere(
        {HubServer::serverGroup(serverId)}, QStringLiteral("VoiceStateChanged"), QJsonArray{event},
        [&db, &channelId](const QString& userId) { return canViewChannel(db, userId, channelId); });
}

// Who asked for a user to be taken out of a room: the media server already let them go.
enum class Departure { ByService, ReportedByMediaServer };

// Takes a user out of a channel's room; answers whether they were in it.
bool removeFromChannel(Service& service, const QString& channelId, const QString& userId,
                       Departure departure = Departure::ByService)
{
    // removeOne() guards all that follows: for a user who is not in the room there is no removal,
    // no revocation and no event. A repeated leave therefore does nothing, and callers need not
    // check beforehand whether the user is there.
    auto found = service.voice().channels.find(channelId);
    if (found == service.voice().channels.end() || !found->userIds.removeOne(userId))
        return false;
    // Copied before the erase below, which invalidates `found` once the last user has left; the
    // announcement still needs the server.
    const QString serverId = found->serverId;
    if (found->userIds.isEmpty())
        service.voice().channels.erase(found);
    // After a report the session is already over, so no removal is sent and the grants are not
    // revoked: someone whose connection dropped can come back with the token they hold.
    if (departure == Departure::ByService)
        removeFromMediaServer(service, kChannelRoomPrefix + channelId, userId);
    announce(service, serverId, channelId, userId, QStringLiteral("left"));
    return true;
}

Response conversationNotFound()
{
    return Response::error(404, QStringLiteral("voice.conversation_not_found"),
                           QStringLiteral("Conversation not found."));
}

// The conversation of the route when the caller is one of its members.
std::optional<Row> openConversation(Service& service, const Request& request)
{
    // Membership is part of the lookup, so a conversation that does not exist and one the caller
    // is not in give the same empty result, and the handlers answer both with the same 404.
    return service.db().one(
        QStringLiteral("SELECT c.id, c.type, c.name FROM conversations c JOIN conversation_members m "
                       "ON m.conversation_id = c.id AND m.user_id = ? WHERE c.id = ?"),
        {request.userId, request.param(QStringLiteral("conversationId"))});
}

QStringList conversationMembers(Service& service, const QString& conversationId)
{
    QStringList ids;
    for (const Row& row : service.db().all(
             QStringLiteral("SELECT user_id FROM conversation_members WHERE conversation_id = ?"),
             {conversationId}))
        ids << row.value(QStringLiteral("user_id")).toString();
    return ids;
}

// Every member sees the call of each conversation in the inbox, so every member is told.
void announceInConversation(Service& service, const QString& conversationId, const QString& userId,
                            const QString& action)
{
    QJsonObject event = participantJson(service, userId);
    event.insert(QStringLiteral("action"), action);
    event.insert(QStringLiteral("conversationId"), conversationId);
    for (const QString& memberId : conversationMembers(service, conversationId))
        service.hub().sendToUser(memberId, QStringLiteral("ConversationVoiceStateChanged"),
                                 QJsonArray{event});
}

bool removeFromConversation(Service& service, const QString& conversationId, const QString& userId,
                            Departure departure = Departure::ByService)
{
    // Works in the order of removeFromChannel(): first the check that the user was listed, then
    // the erase of an emptied call, then the media server and the event. `found` must not be used
    // after the erase.
    auto found = service.voice().conversations.find(conversationId);
    if (found == service.voice().conversations.end() || !found->removeOne(userId))
        return false;
    if (found->isEmpty())
        service.voice().conversations.erase(found);
    if (departure == Departure::ByService)
        removeFromMediaServer(service, kConversationRoomPrefix + conversationId, userId);
    announceInConversation(service, conversationId, userId, QStringLiteral("left"));
    return true;
}

QJsonArray conversationParticipantsJson(Service& service, const QString& conversationId,
                                        const QString& except)
{
    QJsonArray participants;
    // value() gives an empty list for a conversation without a call and, unlike operator[], adds
    // no entry for it.
    for (const QString& userId : service.voice().conversations.value(conversationId)) {
        if (userId != except)
            participants.append(participantJson(service, userId));
    }
    return participants;
}

Response joinConversation(Service& service, Request& request)
{
    const auto conversation = openConversation(service, request);
    if (!conversation)
        return conversationNotFound();
    // Checked before the user is recorded, so a join refused here leaves nothing in the occupancy.
    if (!voiceConfigured(service))
        return Response::error(503, QStringLiteral("voice.unavailable"),
                               QStringLiteral("Voice is not available on this service."));
    const QString id = conversation->value(QStringLiteral("id")).toString();
    const QJsonObject self = participantJson(service, request.userId);
    // Read before the caller is added. They are left out by id as well, since they may still be
    // listed from an earlier join.
    const QJsonArray participants = conversationParticipantsJson(service, id, request.userId);
    // operator[] creates the list for the first one to join, and the user is added at once, so it
    // does not stay empty. Joining again adds no second entry and keeps the old place, but still
    // brings a new token and another "joined" event.
    QStringList& inCall = service.voice().conversations[id];
    if (!inCall.contains(request.userId))
        inCall.append(request.userId);
    // A call carries voice only: screen sharing and the camera belong to server channels.
    const QJsonObject grant{
        {"url", service.options().voiceUrl},
        {"token", mediaToken(service, request.userId, self.value("displayName").toString(),
                             kConversationRoomPrefix + id, {QStringLiteral("microphone")})},
        {"participants", participants},
        {"canPublishMicrophone", true},
        {"canShareScreen", false},
    };
    announceInConversation(service, id, request.userId, QStringLiteral("joined"));
    return Response::json(grant);
}

Response leaveConversation(Service& service, Request& request)
{
    // Membership is not checked: the id from the route has an effect only if the caller is listed
    // in that call. The result is ignored, so leaving twice is answered with 204 both times.
    removeFromConversation(service, request.param(QStringLiteral("conversationId")), request.userId);
    return Response::noContent();
}

Response conversationParticipants(Service& service, Request& request)
{
    const auto conversation = openConversation(service, request);
    if (!conversation)
        return conversationNotFound();
    return Response::json(conversationParticipantsJson(service, conversation->value("id").toString(), {}));
}

// The ring: the other members are invited to the call.
Response pingConversation(Service& service, Request& request)
{
    // The caller must be a member but need not be in the call, and nothing is recorded. Members
    // who are already in the call are rung as well.
    const auto conversation = openConversation(service, request);
    if (!conversation)
        return conversationNotFound();
    const QString id = conversation->value(QStringLiteral("id")).toString();
    const QJsonObject actor = participantJson(service, request.userId);
    const QJsonObject event{
        {"conversationId", id},
        {"conversationName", textOrNull(conversation->value(QStringLiteral("name")))},
        {"actorUserId", request.userId},
        {"actorDisplayName", actor.value("displayName")},
    };
    for (const QString& memberId : conversationMembers(service, id)) {
        if (memberId != request.userId)
            service.hub().sendToUser(memberId, QStringLiteral("ConversationVoicePingReceived"),
                                     QJsonArray{event});
    }
    return Response::noContent();
}

Response joinChannel(Service& service, Request& request)
{
    ChannelScope scope;
    // Whatever refusal openChannel() gives is replaced by this one 404, so the caller does not
    // learn the reason.
    if (openChannel(service, request, scope))
        return voiceChannelNotFound();
    if (scope.channel.value(QStringLiteral("type")).toString() != QLatin1String("voice"))
        return Response::error(400, QStringLiteral("voice.channel_type_invalid"),
                               QStringLiteral("The selected channel is not a voice channel."));
    if (!scope.can(Permission::Connect))
        return forbidden();
    const auto member = service.db().one(
        QStringLiteral("SELECT timed_out_until FROM members WHERE server_id = ? AND user_id = ?"),
        {scope.server.id, request.userId});
    // A missing member row or an empty timeout gives an empty text, which parses to an invalid
    // time and does not block; a time that has passed does not block either.
    const QDateTime timedOutUntil = QDateTime::fromString(
        member ? member->value(QStringLiteral("timed_out_until")).toString() : QString(), Qt::ISODateWithMs);
    if (timedOutUntil.isValid() && timedOutUntil > service.clock().now())
        return Response::error(403, QStringLiteral("voice.join_blocked_by_timeout"),
                               QStringLiteral("You cannot join voice because of a timeout restriction."));
    if (!voiceConfigured(service))
        return Response::error(503, QStringLiteral("voice.unavailable"),
                               QStringLiteral("Voice is not available on this service."));
    const QJsonObject self = participantJson(service, request.userId);

    // The refusals all lie above this point, because operator[] creates the entry if it is
    // missing. The user is added below in every case, so no channel without users remains.
    VoiceOccupancy::Channel& channel = service.voice().channels[scope.id];
    channel.serverId = scope.server.id;
    QJsonArray participants;
    for (const QString& userId : std::as_const(channel.userIds)) {
        if (userId != request.userId)
            participants.append(participantJson(service, userId));
    }
    if (!channel.userIds.contains(request.userId))
        channel.userIds.append(request.userId);

    // Speak opens the microphone and the camera, Stream the screen and its sound. A user with
    // neither right still joins: the list stays empty, and mediaToken() makes a grant for
    // listening from it.
    const bool canSpeak = scope.can(Permission::Speak);
    const bool canStream = scope.can(Permission::Stream);
    QStringList sources;
    if (canSpeak)
        sources << QStringLiteral("microphone") << QStringLiteral("camera");
    if (canStream)
        sources << QStringLiteral("screen_share") << QStringLiteral("screen_share_audio");
    const QJsonObject grant{
        {"url", service.options().voiceUrl},
        {"token", mediaToken(service, request.userId, self.value("displayName").toString(),
                             kChannelRoomPrefix + scope.id, sources)},
        {"participants", participants},
        {"canPublishMicrophone", canSpeak},
        {"canShareScreen", canStream},
    };
    announce(service, scope.server.id, scope.id, request.userId, QStringLiteral("joined"));
    return Response::json(grant);
}

// Idempotent: a queued leave may come late, or for a join that failed.
Response leaveChannel(Service& service, Request& request)
{
    removeFromChannel(service, request.param(QStringLiteral("channelId")), request.userId);
    return Response::noContent();
}

Response voiceState(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    QJsonArray answer;
    for (auto it = service.voice().channels.cbegin(); it != service.voice().channels.cend(); ++it) {
        if (it->serverId != scope.id)
            continue;
        // The rights depend on the channel's category as well, which the occupancy does not hold.
        // Channels without a row and those the caller may not see are left out of the answer
        // instead of failing it.
        const auto channel =
            service.db().one(QStringLiteral("SELECT category_id FROM channels WHERE id = ?"), {it.key()});
        if (!channel ||
            !scope.access.canInChannel(it.key(), channel->value(QStringLiteral("category_id")).toString(),
                                       Permission::ViewChannel))
            continue;
        QJsonArray participants;
        for (const QString& userId : it->userIds)
            participants.append(participantJson(service, userId));
        answer.append(QJsonObject{{"channelId", it.key()}, {"participants", participants}});
    }
    return Response::json(answer);
}

// The media server reports a participant whose connection ended without a leave.
Response participantLeft(Service& service, Request& request)
{
    const QString room = request.json.value("room").toString();
    const QString userId = request.json.value("identity").toString();
    // Room and identity are taken from the body and must equal the signed claims, so a token for
    // one departure cannot be used to report another.
    if (!fromMediaServer(service, request, room, userId))
        return Response::error(401, QStringLiteral("auth.authentication_required"),
                               QStringLiteral("Only the media server reports departures."));
    // A room with neither prefix changes nothing, and neither does a user who is no longer listed;
    // both are answered with 204, so a late report after a normal leave is not an error.
    if (room.startsWith(kChannelRoomPrefix))
        removeFromChannel(service, room.mid(kChannelRoomPrefix.size()), userId,
                          Departure::ReportedByMediaServer);
    else if (room.startsWith(kConversationRoomPrefix))
        removeFromConversation(service, room.mid(kConversationRoomPrefix.size()), userId,
                               Departure::ReportedByMediaServer);
    return Response::noContent();
}

} // namespace

void dropVoiceChannel(Service& service, const QString& channelId)
{
    // A copy is needed, because removeFromChannel() takes users out of the original list and
    // erases the entry with the last one. An unknown channel gives an empty list and nothing
    // happens.
    const QStringList userIds = service.voice().channels.value(channelId).userIds;
    for (const QString& userId : userIds)
        removeFromChannel(service, channelId, userId);
}

void leaveServerVoice(Service& service, const QString& serverId, const QString& userId)
{
    // The channels are collected first, since removeFromChannel() may erase an entry and so
    // invalidate the iterator of this loop.
    QStringList channelIds;
    for (auto it = service.voice().channels.cbegin(); it != service.voice().channels.cend(); ++it) {
        if (it->serverId == serverId && it->userIds.contains(userId))
            channelIds << it.key();
    }
    for (const QString& channelId : channelIds)
        removeFromChannel(service, channelId, userId);
}

void dropServerVoice(Service& service, const QString& serverId)
{
    // removeIf() erases entries while it walks the hash, so removeFromChannel(), which changes the
    // same hash, cannot be called here. removeFromMediaServer() writes only to `revokedBefore` and
    // can. The users' sessions end and their grants are revoked, but no "left" event is sent.
    service.voice().channels.removeIf([&](QHash<QString, VoiceOccupancy::Channel>::iterator entry) {
        if (entry->serverId != serverId)
            return false;
        for (const QString& userId : std::as_const(entry->userIds))
            removeFromMediaServer(service, kChannelRoomPrefix + entry.key(), userId);
        return true;
    });
}

void recheckServerVoice(Service& service, const QString& serverId)
{
    Database& db = service.db();
    // Filled during the walk and acted on afterwards, because a removal may erase the channel's
    // entry from the hash being walked.
    QList<std::pair<QString, QString>> refused; // channel, user
    for (auto it = service.voice().channels.cbegin(); it != service.voice().channels.cend(); ++it) {
        if (it->serverId != serverId)
            continue;
        const auto channel =
            db.one(QStringLiteral("SELECT category_id FROM channels WHERE id = ?"), {it.key()});
        const QString categoryId =
            channel ? channel->value(QStringLiteral("category_id")).toString() : QString();
        for (const QString& userId : it->userIds) {
            // Rights are loaded anew for each user in each channel, so the decision rests on the
            // roles and overrides as they are in the database now. They must therefore be stored
            // before this function is called.
            const ServerAccess access = ServerAccess::load(db, serverId, userId);
            // If the channel's row is gone, everyone in it is refused. Otherwise a user needs both
            // rights: one who can still see the channel but no longer connect is taken out too.
            if (!channel || !access.canInChannel(it.key(), categoryId, Permission::ViewChannel) ||
                !access.canInChannel(it.key(), categoryId, Permission::Connect))
                refused.append({it.key(), userId});
        }
    }
    for (const auto& [channelId, userId] : refused)
        removeFromChannel(service, channelId, userId);
}

void registerVoiceRoutes(Router& router, Service& service)
{
    router.add("POST", QStringLiteral("/api/channels/{channelId}/voice/join"), Access::User,
               bound(service, joinChannel));
    router.add("POST", QStringLiteral("/api/channels/{channelId}/voice/leave"), Access::User,
               bound(service, leaveChannel));
    const QString conversation = QStringLiteral("/api/conversations/{conversationId}/voice");
    router.add("POST", conversation + QStringLiteral("/join"), Access::User,
               bound(service, joinConversation));
    router.add("POST", conversation + QStringLiteral("/leave"), Access::User,
               bound(service, leaveConversation));
    router.add("GET", conversation + QStringLiteral("/participants"), Access::User,
               bound(service, conversationParticipants));
    router.add("POST", conversation + QStringLiteral("/ping"), Access::User,
               bound(service, pingConversation));
    router.add("GET", QStringLiteral("/api/servers/{serverId}/voice-state"), Access::User,
               bound(service, voiceState));
    // Open to anonymous calls because the media server does not sign in as a user;
    // participantLeft() checks its signed token instead.
    router.add("POST", QStringLiteral("/internal/voice/participant-left"), Access::Anonymous,
               bound(service, participantLeft));
}

} // namespace nivola::devservice
