// The hub's test surface, registered with the other test hooks (--test-hooks only).
//
//   POST   /__test/hub/drop         {"userId"?}  Ends that user's connections (everyone's without
//                                                a userId) as a network failure would: a WebSocket
//                                                is aborted without a close frame, an event stream
//                                                is cut, the next long poll gets 204.
//                                                -> {"dropped": n}
//   POST   /__test/hub/refuse       {"count": n} The next n negotiations answer 503; -1 refuses
//                                                until DELETE. -> 204
//   DELETE /__test/hub/refuse                    Negotiations succeed again. -> 204
//   POST   /__test/hub/transports   {"transports": ["ServerSentEvents", "LongPolling"]}
//                                                Negotiation offers only these, and the hub accepts
//                                                only these. -> 204
//   DELETE /__test/hub/transports                All three again. -> 204
//   GET    /__test/hub/invocations               Every hub method invocation in arrival order,
//                                                accepted or refused: [{"connectionId", "userId",
//                                                "method", "arguments", "invocationId", "error"}]
//   DELETE /__test/hub/invocations               Clears that log. -> 204
//   GET    /__test/hub/connections               [{"connectionId", "userId", "transport" (null
//                                                until connected), "handshakeCompleted", "groups",
//                                                "holdsPoll" (a long poll waits for records)}]
//   POST   /__test/hub/send         {"group"?, "userId"?, "target", "arguments": [], "repeat"?: n}
//                                                Sends the event to the group, else to the user,
//                                                else to everyone, n times (default 1).
//                                                -> {"delivered": records sent}

#include "../Router.h"
#include "../Routes.h"
#include "../Service.h"
#include "HubServer.h"

namespace nivola::devservice {

namespace {

Response drop(Service& service, Request& request)
{
    const int dropped = service.hub().dropConnections(request.json.value("userId").toString());
    return Response::json(QJsonObject{{"dropped", dropped}});
}

Response refuse(Service& service, Request& request)
{
    const int count = request.json.value("count").toInt(1);
    if (count < -1)
        return Response::error(400, QStringLiteral("test.refusal_invalid"),
                               QStringLiteral("count is a number of negotiations, or -1."));
    service.hub().diagnostics().refuseNegotiations(count);
    return Response::noContent();
}

Response stopRefusing(Service& service, Request&)
{
    service.hub().diagnostics().refuseNegotiations(0);
    return Response::noContent();
}

Response limitTransports(Service& service, Request& request)
{
    QList<HubTransportKind> kinds;
    for (const QJsonValue& name : request.json.value("transports").toArray()) {
        const auto kind = transportFromName(name.toString());
        if (!kind)
            return Response::error(
                400, QStringLiteral("test.transport_unknown"),
                QStringLiteral("Transports are WebSockets, ServerSentEvents, LongPolling."));
        if (!kinds.contains(*kind))
            kinds.append(*kind);
    }
    service.hub().diagnostics().setTransports(kinds);
    return Response::noContent();
}

Response allowAllTransports(Service& service, Request&)
{
    service.hub().diagnostics().allowAllTransports();
    return Response::noContent();
}

Response invocations(Service& service, Request&)
{
    return Response::json(service.hub().diagnostics().invocations());
}

Response clearInvocations(Service& service, Request&)
{
    service.hub().diagnostics().clearInvocations();
    return Response::noContent();
}

Response connections(Service& service, Request&)
{
    return Response::json(service.hub().connectionsJson());
}

Response send(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    const QString target = body.value("target").toString();
    const int repeat = body.value("repeat").toInt(1);
    if (target.isEmpty() || repeat < 1)
        return Response::error(400, QStringLiteral("test.send_invalid"),
                               QStringLiteral("An event needs a target and a positive repeat."));
    const QJsonArray arguments = body.value("arguments").toArray();
    const QString group = body.value("group").toString();
    const QString userId = body.value("userId").toString();
    HubServer& hub = service.hub();
    int delivered = 0;
    for (int i = 0; i < repeat; ++i) {
        if (!group.isEmpty())
            delivered += hub.sendToGroup(group, target, arguments);
        else if (!userId.isEmpty())
            delivered += hub.sendToUser(userId, target, arguments);
        else
            delivered += hub.sendToAll(target, arguments);
    }
    return Response::json(QJsonObject{{"delivered", delivered}});
}

} // namespace

void registerHubTestHookRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    router.add("POST", QStringLiteral("/__test/hub/drop"), Access::Anonymous, bind(drop));
    router.add("POST", QStringLiteral("/__test/hub/refuse"), Access::Anonymous, bind(refuse));
    router.add("DELETE", QStringLiteral("/__test/hub/refuse"), Access::Anonymous, bind(stopRefusing));
    router.add("POST", QStringLiteral("/__test/hub/transports"), Access::Anonymous, bind(limitTransports));
    router.add("DELETE", QStringLiteral("/__test/hub/transports"), Access::Anonymous,
               bind(allowAllTransports));
    router.add("GET", QStringLiteral("/__test/hub/invocations"), Access::Anonymous, bind(invocations));
    router.add("DELETE", QStringLiteral("/__test/hub/invocations"), Access::Anonymous,
               bind(clearInvocations));
    router.add("GET", QStringLiteral("/__test/hub/connections"), Access::Anonymous, bind(connections));
    router.add("POST", QStringLiteral("/__test/hub/send"), Access::Anonymous, bind(send));
}

} // namespace nivola::devservice
