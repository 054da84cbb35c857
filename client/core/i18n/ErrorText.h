#pragma once

#include "client/core/ApiError.h"

#include <QString>
#include <QVariantMap>

namespace nivola::client {

// The sentence to show for a failed request: the text of the service's error code (with its
// metadata as parameters), else the network text when no answer came, else the caller's fallback.
[[nodiscard]] QString
describeApiError(const QString& locale, const ApiError& error,
                 const QString& fallbackKey = QStringLiteral("errors.common.unexpected"),
                 const QVariantMap& parameters = {});

} // namespace nivola::client
