#pragma once

#include "Database.h"

#include <QJsonObject>

namespace nivola::devservice {

[[nodiscard]] QString nowIso();
[[nodiscard]] QString newId();

// The signed-in user's own record as the client reads it.
[[nodiscard]] QJsonObject currentUserJson(const Row& user);
[[nodiscard]] std::optional<Row> findUser(Database& db, const QString& userId);

} // namespace nivola::devservice
