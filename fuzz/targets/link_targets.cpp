// Links handed to the application by the desktop or another program ("nivola:" links, one per
// line), and the web-link check the message view applies to addresses in message text.
#include "Fuzz.h"

#include "client/core/WebLink.h"
#include "client/core/session/LinkTargets.h"

#include <QUrl>

using namespace nivola::client;
using nivola::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QStringList links = QString::fromUtf8(nivola::fuzz::bytes(data, size)).split(QLatin1Char('\n'));
    const LinkTargets targets = parseLinkTargets(links);
    require(targets.handoffCode == targets.handoffCode.trimmed() && targets.inviteCode == targets.inviteCode.trimmed(),
            "codes come trimmed");
    if (!targets.isEmpty()) {
        bool fromOwnLink = false;
        for (const QString& link : links)
            fromOwnLink = fromOwnLink || link.trimmed().startsWith(QLatin1String("nivola:"), Qt::CaseInsensitive);
        require(fromOwnLink, "only nivola: links name codes");
    }
    for (const QString& link : links) {
        if (isWebLink(link)) {
            const QString scheme = QUrl(link, QUrl::TolerantMode).scheme();
            require(scheme == QLatin1String("http") || scheme == QLatin1String("https"), "web links are http(s)");
        }
    }
    return 0;
}
