/*
 * Connects the upload, signed download and public download paths to the service's Storage.
 */
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Storage.h"

namespace nivola::devservice {

void registerStorageRoutes(Router& router, Service& service)
{
    // The handlers keep this reference, so the storage must exist before registration and outlive
    // the router. The routes are anonymous because Storage checks signatures and prefixes itself.
    Storage& storage = service.storage();
    router.add("POST", QStringLiteral("/storage/upload"), Access::Anonymous,
               [&storage](Request& request) { return storage.acceptUpload(request); });
    router.add("GET", QStringLiteral("/storage/objects"), Access::Anonymous,
               [&storage](Request& request) { return storage.serveSigned(request); });
    router.add("GET", QStringLiteral("/media"), Access::Anonymous,
               [&storage](Request& request) { return storage.servePublic(request); });
}

} // namespace nivola::devservice
