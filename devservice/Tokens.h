#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace nivola::devservice {

// Access tokens: JWT signed with HS256 whose payload carries the user (`sub`), the session
// (`sid`) and the expiry (`exp`, seconds since the epoch).
class Tokens
{
public:
    struct Claims
    {
        QString userId;
        QString sessionId;
        qint64 expiresAt = 0;
    };

    Tokens(QByteArray secret, qint64 lifetimeSeconds);

    [[nodiscard]] QString issue(const QString& userId, const QString& sessionId) const;
    [[nodiscard]] QString issue(const QString& userId, const QString& sessionId,
                                qint64 lifetimeSeconds) const;
    // The claims of a well-formed, correctly signed, unexpired token.
    [[nodiscard]] std::optional<Claims> verify(const QByteArray& token) const;

private:
    QByteArray m_secret;
    qint64 m_lifetime;
};

} // namespace nivola::devservice
