#pragma once

#include <QStringList>

namespace nivola::host {

// True when the process was started to wait in the tray (the start-at-login entry passes
// "--hidden"). Only the exact argument counts: "--hidden=1" or "--HIDDEN" do not.
[[nodiscard]] bool startsHidden(const QStringList& arguments);

} // namespace nivola::host
