#pragma once

#include <QStringList>

#include <vector>

namespace nivola::devservice {

// Schema versions in order; a data file at version N runs steps N and later once.
[[nodiscard]] const std::vector<QStringList>& schemaSteps();

} // namespace nivola::devservice
