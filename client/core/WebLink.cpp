/*
 * Decides by parsing alone: the host must be present, but nothing checks that it exists or
 * answers.
 */
#include "WebLink.h"

#include <QUrl>

namespace nivola::client {

bool isWebLink(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace nivola::client
