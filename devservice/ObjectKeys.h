#pragma once

#include <QString>

namespace nivola::devservice {

// A client's file name made safe to embed in an object key: its last path part only, runs of
// anything but ASCII letters, digits, ".", "_" and "-" as one "_", no leading dots, at most 100
// characters, and "file" when nothing is left.
[[nodiscard]] QString keySafeName(const QString& fileName);

} // namespace nivola::devservice
