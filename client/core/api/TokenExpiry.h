#pragma once

#include <QString>

namespace nivola::client {

// Whether a JWT expires within `seconds` of `nowSecs`. A token whose payload has no readable
// numeric `exp` never counts as expiring: it is used until the service rejects it.
[[nodiscard]] bool tokenExpiresWithin(const QString& token, qint64 seconds, qint64 nowSecs);

} // namespace nivola::client
