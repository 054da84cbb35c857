/*
 * Declares the functions that each add one area's routes to a Router, and an adapter that gives a
 * plain handler function access to the Service. Router and Service are passed by reference, so
 * forward declarations are enough here.
 */
#pragma once

#include "Http.h"

namespace nivola::devservice {

class Router;
class Service;

void registerAuthRoutes(Router& router, Service& service);
// Takes no Service, so its handlers have none to be bound to.
void registerLegalRoutes(Router& router);
void registerUserRoutes(Router& router, Service& service);
void registerStorageRoutes(Router& router, Service& service);
void registerServerRoutes(Router& router, Service& service);
void registerChannelRoutes(Router& router, Service& service);
void registerInviteRoutes(Router& router, Service& service);
void registerMessageRoutes(Router& router, Service& service);
void registerConversationRoutes(Router& router, Service& service);
void registerFriendRoutes(Router& router, Service& service);
void registerNotificationRoutes(Router& router, Service& service);
void registerCommandRoutes(Router& router, Service& service);
void registerMessageTestHookRoutes(Router& router, Service& service);
void registerTestHookRoutes(Router& router, Service& service);
void registerCommunityTestHookRoutes(Router& router, Service& service);
void registerHubRoutes(Router& router, Service& service);
void registerHubTestHookRoutes(Router& router, Service& service);
void registerUpdateRoutes(Router& router, Service& service);
void registerUpdateTestHookRoutes(Router& router, Service& service);
void registerVoiceRoutes(Router& router, Service& service);

// A route handler that reaches the service.
inline Handler bound(Service& service, Response (*handler)(Service&, Request&))
{
    // The lambda holds the service by reference and the function pointer by value, so the service
    // must outlive every copy of the returned handler.
    return [&service, handler](Request& request) { return handler(service, request); };
}

} // namespace nivola::devservice
