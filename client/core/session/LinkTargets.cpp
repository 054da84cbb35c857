/*
 * Scans a list of links in order and returns the codes from the first one that yields any, moving
 * on past links that are invalid, foreign or empty.
 */
#include "LinkTargets.h"

#include <QUrl>
#include <QUrlQuery>

namespace nivola::client {

LinkTargets parseLinkTargets(const QStringList& links)
{
    for (const QString& link : links) {
        const QUrl url(link.trimmed(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != QLatin1String("nivola"))
            continue;
        const QString host = url.host().toLower();
        LinkTargets targets;
        if (host == QLatin1String("auth")) {
            const QUrlQuery query(url);
            targets.handoffCode = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed();
            targets.inviteCode = query.queryItemValue(QStringLiteral("invite"), QUrl::FullyDecoded).trimmed();
        } else if (host == QLatin1String("invite")) {
            // The path comes with its leading slash, which is not part of the code: "/abc" and
            // "//abc" both give "abc". A path of slashes alone gives an empty code, and the search
            // continues.
            QString path = url.path(QUrl::FullyDecoded);
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            targets.inviteCode = path.trimmed();
        }
        if (!targets.isEmpty())
            return targets;
    }
    return {};
}

} // namespace nivola::client
