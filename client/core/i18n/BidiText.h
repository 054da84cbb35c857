#pragma once

#include <QString>

namespace nivola::client {

namespace bidi {

// `text` as an isolated run: first-strong isolate before it, pop directional isolate after it,
// so that its direction neither takes from nor gives to the text around it. Embeddings,
// overrides and isolates inside it that do not close (or close what they did not open) are
// dropped: they would otherwise reach past the end of the run, or end it early. An empty text stays empty.
[[nodiscard]] QString isolated(const QString& text);

} // namespace bidi

} // namespace nivola::client
