#pragma once

#include "client/core/records/CurrentUser.h"

#include <QJsonValue>

#include <optional>

namespace nivola::client {

// The answer of sign-in, registration, handoff exchange and refresh.
struct AuthResponse
{
    QString accessToken;
    QString refreshToken;
    CurrentUser user;

    // Nothing unless both tokens are non-blank text and a user object is present.
    [[nodiscard]] static std::optional<AuthResponse> fromJson(const QJsonValue& value);
};

} // namespace nivola::client
