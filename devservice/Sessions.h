#pragma once

#include "Http.h"

#include <QJsonObject>

namespace nivola::devservice {

class Service;

// Opens a session for the user and answers the token pair with the user record.
[[nodiscard]] Response openSession(Service& service, const Request& request, const QString& userId);
// The session a refresh token belongs to, when it is live.
[[nodiscard]] QString sessionOfRefreshToken(Service& service, const QByteArray& refreshToken);

} // namespace nivola::devservice
