#pragma once

#include "Http.h"

#include <QJsonObject>
#include <QStringList>

namespace nivola::devservice {

class Service;

// Opens a session for the user and answers the token pair with the user record.
[[nodiscard]] Response openSession(Service& service, const Request& request, const QString& userId);
// The session a refresh token belongs to, when it is live.
[[nodiscard]] QString sessionOfRefreshToken(Service& service, const QByteArray& refreshToken);
// Ends live sessions: their refresh and access tokens stop working and their hub connections close.
void revokeSessions(Service& service, const QStringList& sessionIds);

} // namespace nivola::devservice
