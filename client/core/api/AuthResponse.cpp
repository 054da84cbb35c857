/*
 * Checks and converts the JSON of an authentication answer.
 */
#include "AuthResponse.h"

#include <QJsonObject>

namespace nivola::client {

std::optional<AuthResponse> AuthResponse::fromJson(const QJsonValue& value)
{
    // A value that is no object becomes an empty one, so both tokens come out empty and the test
    // below rejects it, as it does non-text tokens.
    const QJsonObject object = value.toObject();
    const QString access = object.value(QLatin1StringView("accessToken")).toString().trimmed();
    const QString refresh = object.value(QLatin1StringView("refreshToken")).toString().trimmed();
    const QJsonValue user = object.value(QLatin1StringView("user"));
    if (access.isEmpty() || refresh.isEmpty() || !user.isObject())
        return std::nullopt;
    return AuthResponse{access, refresh, CurrentUser::fromJson(user.toObject())};
}

} // namespace nivola::client
