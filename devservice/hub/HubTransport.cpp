/*
 * Maps transport kinds to their names and back; the reverse lookup compares against the forward
 * mapping, so the two cannot disagree.
 */
#include "HubTransport.h"

namespace nivola::devservice {

QString transportName(HubTransportKind kind)
{
    switch (kind) {
    case HubTransportKind::WebSockets:
        return QStringLiteral("WebSockets");
    case HubTransportKind::ServerSentEvents:
        return QStringLiteral("ServerSentEvents");
    case HubTransportKind::LongPolling:
        return QStringLiteral("LongPolling");
    }
    return {};
}

std::optional<HubTransportKind> transportFromName(const QString& name)
{
    for (const auto kind :
         {HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents, HubTransportKind::LongPolling}) {
        if (transportName(kind) == name)
            return kind;
    }
    // Matching is case-sensitive: "longpolling" finds nothing, and the transports test hook
    // answers 400.
    return std::nullopt;
}

} // namespace nivola::devservice
