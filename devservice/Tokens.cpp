/*
 * Issues and checks access tokens with one shared secret. issue() joins the encoded header and
 * payload with a dot, signs that text and appends the signature; verify() takes the three parts
 * apart again and reads the claims only after the algorithm and the signature have passed. Nothing
 * is stored per token, so verify() cannot tell whether a session has ended since.
 */
#include "Tokens.h"

#include "Crypto.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace nivola::devservice {

Tokens::Tokens(QByteArray secret, qint64 lifetimeSeconds)
    : m_secret(std::move(secret)), m_lifetime(lifetimeSeconds)
{}

QString Tokens::issue(const QString& userId, const QString& sessionId) const
{
    return issue(userId, sessionId, m_lifetime);
}

// A lifetime of 0 gives a token that verify() already refuses, since its `exp` equals the current
// second.
QString Tokens::issue(const QString& userId, const QString& sessionId, qint64 lifetimeSeconds) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray header = crypto::base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = crypto::base64Url(
        QJsonDocument(
            QJsonObject{{"sub", userId}, {"sid", sessionId}, {"iat", now}, {"exp", now + lifetimeSeconds}})
            .toJson(QJsonDocument::Compact));
    const QByteArray signingInput = header + '.' + payload;
    return QString::fromLatin1(signingInput + '.' +
                               crypto::base64Url(crypto::hmacSha256(m_secret, signingInput)));
}

std::optional<Tokens::Claims> Tokens::verify(const QByteArray& token) const
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto header = crypto::fromBase64Url(parts[0]);
    const auto payload = crypto::fromBase64Url(parts[1]);
    const auto signature = crypto::fromBase64Url(parts[2]);
    if (!header || !payload || !signature)
        return std::nullopt;
    // Only our own algorithm is accepted, so "none" or a swapped algorithm never verifies.
    const auto headerJson = QJsonDocument::fromJson(*header).object();
    if (headerJson.value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return std::nullopt;
    // The signature is computed over the encoded parts as they arrived; encoding the decoded JSON
    // again could give other bytes and refuse a good token.
    if (!crypto::equalConstantTime(*signature, crypto::hmacSha256(m_secret, parts[0] + '.' + parts[1])))
        return std::nullopt;

    const auto claims = QJsonDocument::fromJson(*payload).object();
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    // With `exp` 1000 the token still passes at 999 and is refused at 1000; a missing or
    // non-numeric `exp` is refused too.
    if (!exp.isDouble() || static_cast<qint64>(exp.toDouble()) <= QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    const QString userId = claims.value(QStringLiteral("sub")).toString();
    if (userId.isEmpty())
        return std::nullopt;
    return Claims{userId, claims.value(QStringLiteral("sid")).toString(),
                  static_cast<qint64>(exp.toDouble())};
}

} // namespace nivola::devservice
