/*
 * Answers update checks with a manifest, serves the package it points to, and lets tests choose
 * how both behave. The handlers share the Releases object of the service: steer() writes its mode
 * and texts, and manifest() and package() read them on later requests, so a setting holds until
 * the next steer(). Manifest, package and public key answer 503 until the releases are ready;
 * steer() works before that too.
 */
#include "Releases.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"

#include <QJsonObject>

// The update host: the desktop manifest and its package, and the test surface that steers them.
namespace nivola::devservice {

namespace {

const QString kPackageName = QStringLiteral("nivola_amd64.deb");

Response unavailable(const Releases& releases)
{
    return Response::error(503, QStringLiteral("updates.unavailable"), releases.error());
}

Response manifest(Service& service, Request& request)
{
    Releases& releases = service.releases();
    if (!releases.isReady())
        return unavailable(releases);
    if (releases.mode == Releases::Mode::NoContent)
        return Response::noContent();
    // Both platform keys get this one entry, so a deb and an AppImage client are sent to the same
    // file and the same signature.
    const QJsonObject entry{{"url", request.origin + QStringLiteral("/downloads/desktop/") + kPackageName},
                            {"signature", QString::fromLatin1(releases.signatureBase64())}};
    return Response::json(QJsonObject{
        {"version", releases.version},
        {"notes", releases.notes},
        {"pub_date", releases.pubDate},
        {"platforms", QJsonObject{{"linux-x86_64-deb", entry}, {"linux-x86_64-appimage", entry}}}});
}

Response package(Service& service, Request& request)
{
    Releases& releases = service.releases();
    if (!releases.isReady())
        return unavailable(releases);
    if (request.param(QStringLiteral("file")) != kPackageName)
        return Response::error(404, QStringLiteral("common.not_found"), QStringLiteral("No such package."));
    QByteArray bytes = releases.package();
    // Flips the lowest bit of the middle byte: with 5 bytes that is index 2, and 0x41 becomes
    // 0x40. The length stays the same, and only this copy changes, so a later request in another
    // mode gets the intact package.
    if (releases.mode == Releases::Mode::Tampered)
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    Response response = Response::bytes(std::move(bytes), "application/octet-stream");
    response.withoutLength = releases.mode == Releases::Mode::UnknownLength;
    return response;
}

// {"mode": "release" | "noContent" | "tampered" | "unknownLength", "version", "notes", "pubDate"}
Response steer(Service& service, Request& request)
{
    Releases& releases = service.releases();
    const QString mode = request.json.value("mode").toString(QStringLiteral("release"));
    if (mode == QLatin1String("release"))
        releases.mode = Releases::Mode::Release;
    else if (mode == QLatin1String("noContent"))
        releases.mode = Releases::Mode::NoContent;
    else if (mode == QLatin1String("tampered"))
        releases.mode = Releases::Mode::Tampered;
    else if (mode == QLatin1String("unknownLength"))
        releases.mode = Releases::Mode::UnknownLength;
    else
        return Response::error(400, QStringLiteral("test.mode_invalid"), QStringLiteral("Unknown mode."));
    // An omitted version goes back to 0.1.9, while omitted notes and date keep what an earlier
    // call set. An unknown mode has returned above, so it changes none of these.
    releases.version = request.json.value("version").toString(QStringLiteral("0.1.9"));
    releases.notes = request.json.value("notes").toString(releases.notes);
    releases.pubDate = request.json.value("pubDate").toString(releases.pubDate);
    return Response::noContent();
}

Response publicKey(Service& service, Request&)
{
    Releases& releases = service.releases();
    if (!releases.isReady())
        return unavailable(releases);
    return Response::json(QJsonObject{{"publicKey", QString::fromLatin1(releases.publicKeyBase64())}});
}

} // namespace

void registerUpdateRoutes(Router& router, Service& service)
{
    router.add("GET", QStringLiteral("/downloads/desktop/latest.json"), Access::Anonymous,
               bound(service, manifest));
    router.add("GET", QStringLiteral("/downloads/desktop/{file}"), Access::Anonymous,
               bound(service, package));
}

// Registered by a call of its own, so a host that does not make it offers no route for changing
// the mode.
void registerUpdateTestHookRoutes(Router& router, Service& service)
{
    router.add("POST", QStringLiteral("/__test/updates"), Access::Anonymous, bound(service, steer));
    router.add("GET", QStringLiteral("/__test/updates/public-key"), Access::Anonymous,
               bound(service, publicKey));
}

} // namespace nivola::devservice
