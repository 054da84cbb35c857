#pragma once

#include <QString>

namespace nivola::client {

// Whether a text is a web address the client may offer to open: it parses (tolerantly, as the
// browser and the desktop opener do, so characters such as "|" or "`" in a path are kept and
// encoded) with the scheme http or https and a host.
[[nodiscard]] bool isWebLink(const QString& text);

} // namespace nivola::client
