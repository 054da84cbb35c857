/*
 * Keeps login sessions as rows in the sessions table. Opening one writes the row and hands out a
 * refresh token and an access token tied to its id. A refresh token is later traced back by its
 * digest, and revoking stamps revoked_at and closes the hub connection. The row holds just the
 * digest, so the plain refresh token cannot be read back from it.
 */
#include "Sessions.h"

#include "Crypto.h"
#include "Database.h"
#include "Service.h"
#include "Tokens.h"
#include "Users.h"
#include "hub/HubServer.h"

namespace nivola::devservice {

// userId must name an existing user: the record is read back and dereferenced without a check.
Response openSession(Service& service, const Request& request, const QString& userId)
{
    const QString sessionId = newId();
    const QString refreshToken = crypto::randomToken();
    const QString now = nowIso();
    const QByteArray agent = request.header("User-Agent").left(256);
    service.db().exec(
        QStringLiteral("INSERT INTO sessions (id, user_id, refresh_hash, device_label, user_agent, "
                       "ip_address, created_at, last_seen_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {sessionId, userId, crypto::sha256(refreshToken.toLatin1()),
         // Only our own client is named; other agents are shown by their agent text.
         agent.contains("Nivola") ? QVariant(QStringLiteral("Nivola desktop"))
                                  : QVariant(QMetaType::fromType<QString>()),
         QString::fromUtf8(agent), request.remoteAddress, now, now});
    const auto user = findUser(service.db(), userId);
    return Response::json(QJsonObject{{"accessToken", service.tokens().issue(userId, sessionId)},
                                      {"refreshToken", refreshToken},
                                      {"user", currentUserJson(*user)}});
}

// Answers an empty string for an empty, unknown or revoked token. The digest must be formed as in
// openSession, over the token's Latin-1 bytes.
QString sessionOfRefreshToken(Service& service, const QByteArray& refreshToken)
{
    if (refreshToken.isEmpty())
        return {};
    const auto row = service.db().one(
        QStringLiteral("SELECT id FROM sessions WHERE refresh_hash = ? AND revoked_at IS NULL"),
        {crypto::sha256(refreshToken)});
    return row ? row->value(QStringLiteral("id")).toString() : QString();
}

void revokeSessions(Service& service, const QStringList& sessionIds)
{
    const QString now = nowIso();
    for (const QString& id : sessionIds) {
        // The revoked_at guard keeps the first revocation time when an id comes again; the hub is
        // told to close it either way.
        service.db().exec(
            QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL"),
            {now, id});
        service.hub().closeSession(id);
    }
}

} // namespace nivola::devservice
