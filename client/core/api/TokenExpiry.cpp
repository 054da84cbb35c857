/*
 * Decodes the payload segment of a JWT and compares its `exp` with a given clock value; the
 * signature is not checked.
 */
#include "TokenExpiry.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace nivola::client {

bool tokenExpiresWithin(const QString& token, qint64 seconds, qint64 nowSecs)
{
    const QStringList segments = token.split(QLatin1Char('.'));
    if (segments.size() < 2)
        return false;
    QByteArray payload = segments.at(1).toLatin1();
    payload.replace('-', '+').replace('_', '/');
    // Base64url segments come unpadded: a 42-character payload gets two '=' to reach 44.
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QJsonValue exp = QJsonDocument::fromJson(*decoded).object().value(QLatin1StringView("exp"));
    if (!exp.isDouble())
        return false;
    // An expired token counts too: exp 1000, now 1030, seconds 60 gives -30 <= 60.
    return exp.toDouble() - static_cast<double>(nowSecs) <= static_cast<double>(seconds);
}

} // namespace nivola::client
