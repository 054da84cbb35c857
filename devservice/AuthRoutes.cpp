/*
 * Turns credentials into sessions: a new account, a name with its password, or a one-time handoff
 * code each end in openSession, while a refresh token is swapped for a new one within its session.
 * Those four handlers run without a signed-in user and take their proof from the request body. The
 * session handlers run for a signed-in user and bind request.userId in their queries, and two of
 * them single out the session in use. revokeSessions ends sessions both when the owner asks and
 * when a spent refresh token turns up again.
 */
#include "Crypto.h"
#include "Database.h"
#include "Legal.h"
#include "LoginThrottle.h"
#include "Routes.h"
#include "Service.h"
#include "Sessions.h"
#include "Tokens.h"
#include "Users.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace nivola::devservice {

namespace {

// Shared by registration and sign-in, so a longer password cannot belong to an account made here
// and login refuses it before any hashing.
constexpr int kMaxPasswordLength = 1024;

Response badRequest(const QString& code, const QString& message, const QJsonObject& metadata = {})
{
    return Response::error(400, code, message, metadata);
}

// Lower-case letters and digits, with single separators between them: "a.b" passes, "a..b" and
// "_ab" do not. The size test comes first and stops the expression, so the nested repetition in
// the pattern never runs on more than 32 characters.
bool isValidUsername(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+([._-]?[a-z0-9]+)*$"));
    return name.size() >= 3 && name.size() <= 32 && pattern.match(name).hasMatch();
}

bool isValidEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

// Validates the whole body first, then looks for a taken name or address, then writes, so a
// refused registration leaves no rows behind. The email is lower-cased but the username is not:
// one with capitals is refused by the pattern.
Response registerUser(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    const QString username = body.value("username").toString().trimmed();
    const QString email = body.value("email").toString().trimmed().toLower();
    const QString password = body.value("password").toString();
    QString displayName = body.value("displayName").toString().trimmed();

    if (!isValidUsername(username))
        return badRequest(QStringLiteral("auth.username_invalid"),
                          QStringLiteral("The username does not meet the rules."));
    if (!isValidEmail(email))
        return badRequest(QStringLiteral("auth.email_invalid"),
                          QStringLiteral("Enter a valid email address."));
    if (password.size() < 8 || password.size() > kMaxPasswordLength)
        return badRequest(QStringLiteral("auth.password_invalid"),
                          QStringLiteral("The password must be 8 to 1024 characters."));
    if (displayName.size() > 64)
        return badRequest(QStringLiteral("auth.display_name_invalid"),
                          QStringLiteral("The display name must be at most 64 characters."),
                          {{"maxLength", 64}});
    // A missing, non-text or blank display name falls back to the username.
    if (displayName.isEmpty())
        displayName = username;

    // Maps each slug to the version the client accepted. Should a slug be listed twice, the later
    // entry wins; a missing list gives an empty map.
    QHash<QString, QString> accepted;
    for (const QJsonValue& entry : body.value("acceptedLegalDocuments").toArray())
        accepted.insert(entry.toObject().value("slug").toString(),
                        entry.toObject().value("version").toString());
    // A required document counts only in its current version, so a client that still shows an
    // older text is refused here.
    for (const LegalDocument& document : legalDocuments()) {
        if (document.requiredForRegistration && accepted.value(document.slug) != document.version)
            return badRequest(QStringLiteral("auth.legal_documents_required"),
                              QStringLiteral("You must accept the required agreements to register."));
    }

    // Both lookups compare exactly, which works because username and email are lower case by now.
    // Two separate queries let the answer say which of the two is taken.
    Database& db = service.db();
    if (db.one(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {username}))
        return Response::error(409, QStringLiteral("auth.username_taken"),
                               QStringLiteral("That username is already taken."));
    if (db.one(QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {email}))
        return Response::error(409, QStringLiteral("auth.email_taken"),
                               QStringLiteral("That email address is already in use."));

    const QString userId = newId();
    const QString now = nowIso();
    // The account and its acceptances go in together, so no user exists without the record of the
    // agreements behind it.
    db.begin();
    db.exec(QStringLiteral("INSERT INTO users (id, username, email, display_name, password_hash, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {userId, username, email, displayName, crypto::hashPassword(password), now});
    // The loop runs over the known documents, so a slug the client made up is not stored, and an
    // optional document is recorded only if the client listed it.
    for (const LegalDocument& document : legalDocuments()) {
        if (accepted.contains(document.slug))
            db.exec(QStringLiteral("INSERT INTO legal_acceptances (user_id, slug, version, accepted_at) "
                                   "VALUES (?, ?, ?, ?)"),
                    {userId, document.slug, accepted.value(document.slug), now});
    }
    db.commit();
    return openSession(service, request, userId);
}

// 429 for a sign-in that must wait, in the shape of the other pace limits.
Response tooManyAttempts(qint64 waitMs)
{
    // Rounds up, so a client that waits the stated time is not early: 1500 ms gives 2499 / 1000 =
    // 2 seconds, and exactly 2000 ms stays 2.
    const qint64 seconds = std::max<qint64>(1, (waitMs + 999) / 1000);
    Response response =
        Response::error(429, QStringLiteral("common.rate_limited"),
                        QStringLiteral("Too many failed sign-ins. Try again in %1 seconds.").arg(seconds),
                        {{"retryAfterSeconds", seconds}});
    response.headers.append({"Retry-After", QByteArray::number(seconds)});
    return response;
}

// Runs in a fixed order: size limits, user lookup, throttle, password, lock. An unknown name and a
// wrong password leave through the same `failed` step and get the same answer.
Response login(Service& service, Request& request)
{
    const QString identifier = request.json.value("identifier").toString().trimmed();
    const QString password = request.json.value("password").toString();
    if (identifier.isEmpty() || password.isEmpty())
        return badRequest(QStringLiteral("auth.credential_required"),
                          QStringLiteral("Username or email is required."));
    // Wrong credentials are a 400, never a 401: the client treats 401 as an expired session.
    const auto invalid = badRequest(QStringLiteral("auth.invalid_credentials"),
                                    QStringLiteral("The username or password is incorrect."));
    // These are the limits registration applies to email and password, so nothing longer can match
    // an account made there. It returns ahead of the lookup, the throttle and the hashing.
    if (identifier.size() > 254 || password.size() > kMaxPasswordLength)
        return invalid;

    // The identifier is lower-cased to match the stored form. A registered username cannot contain
    // an @ and an email must, so one identifier does not match the name of one account and the
    // email of another.
    const auto user = service.db().one(QStringLiteral("SELECT * FROM users WHERE username = ? OR email = ?"),
                                       {identifier.toLower(), identifier.toLower()});
    LoginThrottle& throttle = service.loginThrottle();
    // A known account is keyed by its id, so attempts by username and by email add up in one
    // count. An unknown name gets a key of its own and is slowed down as well.
    const QString accountKey = user ? QStringLiteral("account:") + user->value("id").toString()
                                    : QStringLiteral("name:") + identifier.toLower();
    const QString addressKey = QStringLiteral("address:") + request.remoteAddress;
    // Checked before the password, so a refused attempt learns nothing about it.
    if (const qint64 wait = std::max(throttle.waitMs(accountKey), throttle.waitMs(addressKey)); wait > 0)
        return tooManyAttempts(wait);
    // One failure counts twice, against the account and against the address, so trying many names
    // from one address adds up too.
    const auto failed = [&] {
        throttle.failed(accountKey, LoginThrottle::kAccount);
        throttle.failed(addressKey, LoginThrottle::kAddress);
        return invalid;
    };

    if (!user) {
        // Spend the same time as a real check so timing does not reveal which names exist.
        static const QString dummy = crypto::hashPassword(QStringLiteral("not-a-real-password"));
        (void)crypto::verifyPassword(dummy, password);
        return failed();
    }
    if (!crypto::verifyPassword(user->value("password_hash").toString(), password))
        return failed();
    // Only the account's count is cleared. The address keeps its failures, so signing in to one
    // account does not wipe out attempts on others from the same place.
    throttle.succeeded(accountKey);
    // Asked only after the password matched, so the restriction is told to someone who knows the
    // password and not to anyone who tries the name.
    if (user->value("platform_locked").toBool())
        return Response::error(403, QStringLiteral("auth.platform_banned"),
                               QStringLiteral("This account is restricted."));
    return openSession(service, request, user->value("id").toString());
}

// Swaps a valid refresh token for a new one and issues a fresh access token for the same session.
// Unlike login, it answers a bad token with 401, because here the client should take the session
// as over.
Response refresh(Service& service, Request& request)
{
    const QByteArray token = request.json.value("token").toString().trimmed().toLatin1();
    const QString sessionId = sessionOfRefreshToken(service, token);
    const auto invalid = Response::error(401, QStringLiteral("auth.refresh_token_invalid"),
                                         QStringLiteral("The refresh token is invalid."));
    Database& db = service.db();
    if (sessionId.isEmpty()) {
        // A refresh token that was already exchanged comes back only from someone who kept a copy:
        // the session is no longer its owner's alone, so all of it ends.
        if (const auto retired =
                db.one(QStringLiteral("SELECT session_id FROM retired_refresh_tokens WHERE refresh_hash = ?"),
                       {crypto::sha256(token)}))
            revokeSessions(service, {retired->value("session_id").toString()});
        // The answer is the same for an unknown token and for a reused one that has just ended its
        // session.
        return invalid;
    }
    const auto session = db.one(QStringLiteral("SELECT user_id FROM sessions WHERE id = ?"), {sessionId});
    const QString userId = session->value("user_id").toString();
    const auto user = findUser(db, userId);
    if (!user)
        return Response::error(401, QStringLiteral("auth.session_user_unavailable"),
                               QStringLiteral("The session owner could not be loaded."));
    if (user->value("is_bot").toBool())
        return Response::error(400, QStringLiteral("auth.refresh_bot_unsupported"),
                               QStringLiteral("Bot sessions cannot be refreshed."));
    // login tests the lock once; repeating it here keeps an account that was locked since then
    // from getting new tokens.
    if (user->value("platform_locked").toBool())
        return Response::error(403, QStringLiteral("auth.platform_banned"),
                               QStringLiteral("This account is restricted platform-wide."));

    // Rotate: the old refresh token stops working the moment the new one is issued, and is kept to
    // recognise its reuse.
    const QString next = crypto::randomToken();
    // Retiring the old hash and storing the new one belong together. With the update alone, reuse
    // of the old token would go unnoticed; with the insert alone, the session's valid token would
    // already be listed as retired.
    db.begin();
    db.exec(
        QStringLiteral("INSERT OR IGNORE INTO retired_refresh_tokens (refresh_hash, session_id, retired_at) "
                       "VALUES (?, ?, ?)"),
        {crypto::sha256(token), sessionId, nowIso()});
    // Only the hash is kept, taken from the Latin-1 bytes just as the incoming token is converted
    // above. The token itself leaves in this response and cannot be read back from the database.
    db.exec(QStringLiteral("UPDATE sessions SET refresh_hash = ?, last_seen_at = ? WHERE id = ?"),
            {crypto::sha256(next.toLatin1()), nowIso(), sessionId});
    db.commit();
    return Response::json(QJsonObject{{"accessToken", service.tokens().issue(userId, sessionId)},
                                      {"refreshToken", next},
                                      {"user", currentUserJson(*user)}});
}

// Exchanges a one-time code for a session. The table holds the hash of the code, so the lookup
// hashes what the client sent.
Response exchangeHandoff(Service& service, Request& request)
{
    const QString code = request.json.value("code").toString().trimmed();
    if (code.isEmpty())
        return badRequest(QStringLiteral("auth.handoff_code_required"),
                          QStringLiteral("A handoff code is required."));
    Database& db = service.db();
    const QByteArray hash = crypto::sha256(code.toUtf8());
    const auto row = db.one(
        QStringLiteral("SELECT user_id, expires_at, used_at FROM handoff_codes WHERE code_hash = ?"), {hash});
    // Unknown, used and expired codes share one answer. The comparison is strict, so a code is
    // still good at the exact moment it expires.
    if (!row || !row->value("used_at").isNull() ||
        QDateTime::fromString(row->value("expires_at").toString(), Qt::ISODateWithMs) <
            QDateTime::currentDateTimeUtc())
        return badRequest(QStringLiteral("auth.handoff_code_invalid"),
                          QStringLiteral("The handoff link is invalid or has expired."));
    // Marked as used before the session is opened, so sending the same code again finds used_at
    // set and is refused.
    db.exec(QStringLiteral("UPDATE handoff_codes SET used_at = ? WHERE code_hash = ?"), {nowIso(), hash});
    return openSession(service, request, row->value("user_id").toString());
}

// The caller's own session: the one its refresh token names, else the one its access token names.
QString currentSession(Service& service, const Request& request)
{
    const QString fromRefresh = sessionOfRefreshToken(service, request.header("X-Refresh-Token").trimmed());
    return fromRefresh.isEmpty() ? request.sessionId : fromRefresh;
}

// Lists the sessions not yet revoked, the most recently seen first. A session without a device
// label answers null, which a client can tell from an empty label.
Response listSessions(Service& service, Request& request)
{
    const QString current = currentSession(service, request);
    QJsonArray sessions;
    for (const Row& row :
         service.db().all(QStringLiteral("SELECT * FROM sessions WHERE user_id = ? AND revoked_at IS "
                                         "NULL ORDER BY last_seen_at DESC"),
                          {request.userId})) {
        sessions.append(QJsonObject{{"id", row.value("id").toString()},
                                    {"deviceLabel", row.value("device_label").isNull()
                                                        ? QJsonValue(QJsonValue::Null)
                                                        : QJsonValue(row.value("device_label").toString())},
                                    {"userAgent", row.value("user_agent").toString()},
                                    {"ipAddress", row.value("ip_address").toString()},
                                    {"lastSeenAt", row.value("last_seen_at").toString()},
                                    {"isCurrent", row.value("id").toString() == current}});
    }
    return Response::json(sessions);
}

Response revokeSession(Service& service, Request& request)
{
    Database& db = service.db();
    const QString id = request.param(QStringLiteral("id"));
    // The query binds the user as well as the id, so another user's session gives the same 404 as
    // an unknown or already revoked one. The caller's current session is not excluded and can be
    // ended this way.
    if (!db.one(QStringLiteral("SELECT 1 FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL"),
                {id, request.userId}))
        return Response::error(404, QStringLiteral("auth.session_not_found"),
                               QStringLiteral("Session not found."));
    revokeSessions(service, {id});
    return Response::noContent();
}

// Ends the caller's open sessions except the one currentSession names. The ids are collected first
// and revoked in one call; with no others the answer is still 204.
Response revokeOtherSessions(Service& service, Request& request)
{
    QStringList others;
    for (const Row& row : service.db().all(
             QStringLiteral("SELECT id FROM sessions WHERE user_id = ? AND id != ? AND revoked_at IS NULL"),
             {request.userId, currentSession(service, request)}))
        others << row.value("id").toString();
    revokeSessions(service, others);
    return Response::noContent();
}

} // namespace

// The first four routes are anonymous because their callers have no valid access token yet, or,
// for refresh, may no longer have one. The rest need Access::User, since their handlers rely on
// request.userId.
void registerAuthRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    router.add("POST", QStringLiteral("/api/auth/register"), Access::Anonymous, bind(registerUser));
    router.add("POST", QStringLiteral("/api/auth/login"), Access::Anonymous, bind(login));
    router.add("POST", QStringLiteral("/api/auth/refresh"), Access::Anonymous, bind(refresh));
    router.add("POST", QStringLiteral("/api/auth/handoff/exchange"), Access::Anonymous,
               bind(exchangeHandoff));
    router.add("GET", QStringLiteral("/api/auth/sessions"), Access::User, bind(listSessions));
    router.add("DELETE", QStringLiteral("/api/auth/sessions/{id}"), Access::User, bind(revokeSession));
    router.add("POST", QStringLiteral("/api/auth/sessions/revoke-others"), Access::User,
               bind(revokeOtherSessions));
}

} // namespace nivola::devservice
