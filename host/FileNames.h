#pragma once

#include <QByteArray>
#include <QString>

namespace nivola::host {

// Turns a name the service or another user chose into one that is safe to propose in a save
// dialog: no control characters, no path separators or characters other systems refuse, no
// leading dots or dashes, and never a reserved device name. It never returns an empty name.
[[nodiscard]] QString sanitizeFileName(const QString& name);

// A path as the file system holds it (bytes), for the client: UTF-8 with every invalid
// sequence replaced by U+FFFD.
[[nodiscard]] QString targetPathToString(const QByteArray& path);

} // namespace nivola::host
