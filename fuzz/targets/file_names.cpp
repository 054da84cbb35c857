// File names from the network: the name the host proposes when saving a download (the service or
// another user chose it), a file system path turned into text for the client, and the part of an
// object key the local service makes from an uploader's file name. Input: the name as bytes.
#include "Fuzz.h"

#include "devservice/ObjectKeys.h"
#include "host/FileNames.h"

#include <QRegularExpression>

using nivola::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = nivola::fuzz::bytes(data, size);
    const QString name = QString::fromUtf8(bytes);

    const QString proposed = nivola::host::sanitizeFileName(name);
    require(!proposed.isEmpty(), "a proposed name is never empty");
    for (const QChar c : proposed) {
        require(c.unicode() > 0x1F && (c.unicode() < 0x7F || c.unicode() > 0x9F), "no control characters");
        require(!QStringLiteral("<>:\"/\\|?*").contains(c), "no separators or refused characters");
    }
    require(!proposed.startsWith(QLatin1Char('.')) && !proposed.startsWith(QLatin1Char('-')),
            "no leading dot or dash");
    require(proposed != QLatin1String("..") && proposed != QLatin1String("."), "never a relative folder");
    require(nivola::host::sanitizeFileName(proposed) == proposed, "a proposed name is stable");

    // Valid UTF-8 reads as itself; anything else gets replacement characters, never more of
    // them than there are bytes.
    const QString path = nivola::host::targetPathToString(bytes);
    require(!nivola::fuzz::hasLoneSurrogate(path), "paths become whole characters");
    require(path.size() <= bytes.size(), "a path never grows");
    if (QString::fromUtf8(bytes).toUtf8() == bytes && !name.contains(QChar::ReplacementCharacter))
        require(path == name, "valid UTF-8 reads as itself");

    const QString key = nivola::devservice::keySafeName(name);
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    require(safe.match(key).hasMatch(), "object key names use a safe alphabet and length");
    require(!key.startsWith(QLatin1Char('.')), "object key names start with no dot");
    return 0;
}
