/*
 * Signs up a test user with one JSON request to the service's register route and returns the HTTP
 * result as it came, without checking it.
 */
#pragma once

#include "DevService.h"
#include "Http.h"

#include <QJsonArray>

namespace nivola::test {

// Registers an account on the local service, accepting the current agreements.
inline HttpResult registerAccount(const DevService& service, const QString& username,
                                  const QString& password = QStringLiteral("correct horse"))
{
    // The email is built from the username, so accounts with different names also differ in their
    // email.
    return httpJson("POST", service.api(QStringLiteral("/auth/register")),
                    {{"username", username},
                     {"email", username + QStringLiteral("@example.test")},
                     {"password", password},
                     {"acceptedLegalDocuments",
                      QJsonArray{QJsonObject{{"slug", "terms-of-service"}, {"version", "2026-12"}},
                                 QJsonObject{{"slug", "privacy-policy"}, {"version", "2026-12"}}}}});
}

} // namespace nivola::test
