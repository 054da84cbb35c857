/*
 * Gives tests direct control over a running service: planned faults, counters, account locks, and
 * tokens, codes, links and upload forms with chosen limits. Each handler reads its input from the
 * JSON body or the path, acts through the service's own parts, and answers JSON or an empty
 * success. The changes land in the same database, diagnostics and storage that ordinary routes
 * use, so they last beyond the request that made them.
 */
#include "Crypto.h"
#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Storage.h"
#include "Tokens.h"
#include "Users.h"

#include <QDateTime>

// The test surface, present only when the service runs with --test-hooks.
namespace nivola::devservice {

namespace {

// A fault must do something: either a status or a positive delay is required. A body with just a
// path and delayMs 200 is accepted with method "*", status 0 and a count of 1; with the path alone
// it is refused.
Response addFault(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    Diagnostics::Fault fault;
    // Upper case and Latin-1 bytes, so "post" in the body is kept as "POST".
    fault.method = body.value("method").toString(QStringLiteral("*")).toUpper().toLatin1();
    fault.path = body.value("path").toString();
    fault.status = body.value("status").toInt(0);
    fault.body = body.value("body").toObject();
    fault.delayMs = body.value("delayMs").toInt(0);
    // Left out, the fault counts once; an explicit 0 or a negative count is refused below.
    fault.remaining = body.value("count").toInt(1);
    if (fault.path.isEmpty() || (fault.status == 0 && fault.delayMs <= 0) || fault.remaining < 1)
        return Response::error(400, QStringLiteral("test.fault_invalid"),
                               QStringLiteral("A fault needs a path and a status or a delay."));
    service.diagnostics().addFault(fault);
    return Response::noContent();
}

Response clearFaults(Service& service, Request&)
{
    service.diagnostics().clearFaults();
    return Response::noContent();
}

Response counters(Service& service, Request&)
{
    return Response::json(service.diagnostics().counters());
}

Response resetCounters(Service& service, Request&)
{
    service.diagnostics().resetCounters();
    return Response::noContent();
}

// Locks by default: a body without "locked" sets the flag, and {"locked": false} clears it again.
Response lockAccount(Service& service, Request& request)
{
    const QString userId = request.param(QStringLiteral("id"));
    // An UPDATE that matches no row would pass silently, so an unknown id is turned into a 404
    // first.
    if (!findUser(service.db(), userId))
        return Response::error(404, QStringLiteral("test.user_not_found"), QStringLiteral("No such user."));
    service.db().exec(QStringLiteral("UPDATE users SET platform_locked = ? WHERE id = ?"),
                      {request.json.value("locked").toBool(true), userId});
    return Response::noContent();
}

Response userByName(Service& service, Request& request)
{
    // The whole row is selected because currentUserJson builds its answer from a user record.
    const auto user = service.db().one(QStringLiteral("SELECT * FROM users WHERE username = ?"),
                                       {request.param(QStringLiteral("username"))});
    if (!user)
        return Response::error(404, QStringLiteral("test.user_not_found"), QStringLiteral("No such user."));
    return Response::json(currentUserJson(*user));
}

// An access token with a chosen lifetime (negative: already expired), bound to no session.
Response mintToken(Service& service, Request& request)
{
    const QString userId = request.json.value("userId").toString();
    if (!findUser(service.db(), userId))
        return Response::error(404, QStringLiteral("test.user_not_found"), QStringLiteral("No such user."));
    // Read as a double and then cut to whole seconds; without ttlSeconds the token lives 900
    // seconds.
    const qint64 lifetime = static_cast<qint64>(request.json.value("ttlSeconds").toDouble(900));
    return Response::json(QJsonObject{{"accessToken", service.tokens().issue(userId, QString(), lifetime)}});
}

// Creates a code without the step that would normally issue it. The table gets just the digest, so
// this answer is the one chance to learn the plain code.
Response mintHandoffCode(Service& service, Request& request)
{
    const QString userId = request.json.value("userId").toString();
    if (!findUser(service.db(), userId))
        return Response::error(404, QStringLiteral("test.user_not_found"), QStringLiteral("No such user."));
    const QString code = crypto::randomToken();
    // The expiry is UTC text with milliseconds, 300 seconds ahead: a code made at 12:00:00.000
    // expires at 12:05:00.000.
    service.db().exec(
        QStringLiteral("INSERT INTO handoff_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)"),
        {crypto::sha256(code.toUtf8()), userId,
         QDateTime::currentDateTimeUtc().addSecs(300).toString(Qt::ISODateWithMs)});
    return Response::json(QJsonObject{{"code", code}});
}

// The key is not looked up, so a link to an absent object can be made too; following it passes the
// signature check and ends in a 404. A negative ttlSeconds gives a link that has already expired.
Response signedUrl(Service& service, Request& request)
{
    const QString key = request.json.value("objectKey").toString();
    const qint64 lifetime = static_cast<qint64>(request.json.value("ttlSeconds").toDouble(300));
    return Response::json(QJsonObject{{"url", service.storage().signedUrl(request.origin, key, lifetime)}});
}

// An upload form with chosen limits, for refusals that ordinary forms cannot reach in a test.
Response uploadTarget(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    // Goes through the ordinary signing, so the form fails only on the limit chosen. With
    // ttlSeconds -10 at time 1000 the policy expires at 990 and the upload is refused as expired;
    // with maxBytes 0 any non-empty file is too large.
    const auto target = service.storage().createUploadTarget(
        request.origin, body.value("prefix").toString(QStringLiteral("attachments/test")),
        body.value("fileName").toString(QStringLiteral("file.bin")),
        body.value("contentType").toString(QStringLiteral("application/octet-stream")),
        static_cast<qint64>(body.value("maxBytes").toDouble(1 << 20)),
        static_cast<qint64>(body.value("ttlSeconds").toDouble(900)));
    return Response::json(target.toJson());
}

// Lets a test see how uploads and downloads answer without their folder. No route here brings it
// back.
Response removeStorageArea(Service& service, Request&)
{
    service.storage().removeArea();
    return Response::noContent();
}

} // namespace

// The routes added here ask for no access token, so call this only when the testHooks option is
// on.
void registerTestHookRoutes(Router& router, Service& service)
{
    // Ties a handler taking service and request to this service, giving the router something to
    // call with the request alone. The service is held by reference and must outlive the routes.
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    router.add("POST", QStringLiteral("/__test/faults"), Access::Anonymous, bind(addFault));
    router.add("DELETE", QStringLiteral("/__test/faults"), Access::Anonymous, bind(clearFaults));
    router.add("GET", QStringLiteral("/__test/counters"), Access::Anonymous, bind(counters));
    router.add("DELETE", QStringLiteral("/__test/counters"), Access::Anonymous, bind(resetCounters));
    router.add("POST", QStringLiteral("/__test/users/{id}/platform-lock"), Access::Anonymous,
               bind(lockAccount));
    router.add("GET", QStringLiteral("/__test/users/by-name/{username}"), Access::Anonymous,
               bind(userByName));
    router.add("POST", QStringLiteral("/__test/tokens"), Access::Anonymous, bind(mintToken));
    router.add("POST", QStringLiteral("/__test/handoff-codes"), Access::Anonymous, bind(mintHandoffCode));
    router.add("POST", QStringLiteral("/__test/storage/signed-url"), Access::Anonymous, bind(signedUrl));
    router.add("POST", QStringLiteral("/__test/storage/upload-target"), Access::Anonymous,
               bind(uploadTarget));
    router.add("POST", QStringLiteral("/__test/storage/remove-area"), Access::Anonymous,
               bind(removeStorageArea));
    // The hub, community and message hooks are registered from here as well, so one call brings in
    // the whole test surface.
    registerHubTestHookRoutes(router, service);
    registerCommunityTestHookRoutes(router, service);
    registerMessageTestHookRoutes(router, service);
}

} // namespace nivola::devservice
