#pragma once

#include "Catalogue.h"

namespace nivola::client {

// Entries whose text needs a default for a missing parameter or a conditional piece.
[[nodiscard]] QHash<QString, Catalogue::Computed> computedEntries();

} // namespace nivola::client
