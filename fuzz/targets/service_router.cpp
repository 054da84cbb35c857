// The local service's routing of a request line: method, space, path (the rest is ignored), over
// a table with the shapes of the service's routes.
#include "Fuzz.h"

#include "devservice/Router.h"

using namespace nivola::devservice;
using nivola::fuzz::require;

namespace {

// Built on the first call and then shared by every run, so inputs are matched against the same
// table and no time goes into rebuilding it. Callers get a const reference and cannot add routes.
const Router& router()
{
    static const Router table = [] {
        Router r;
        // One placeholder handler serves all routes, because this target only matches paths and
        // never calls a handler.
        const Handler none = [](Request&) { return Response::noContent(); };
        // The table mixes cases a matcher can confuse: the same pattern under different methods, a
        // fixed segment beside a placeholder ("latest.json" and "{file}" under the same folder),
        // and patterns with two placeholders.
        const std::pair<const char*, const char*> routes[] = {
            {"POST", "/api/auth/login"},
            {"POST", "/api/auth/refresh"},
            {"GET", "/api/auth/sessions"},
            {"DELETE", "/api/auth/sessions/{id}"},
            {"POST", "/api/auth/sessions/revoke-others"},
            {"GET", "/api/users/me"},
            {"PATCH", "/api/users/me"},
            {"POST", "/api/users/me/avatar/upload-session"},
            {"GET", "/api/servers"},
            {"POST", "/api/servers"},
            {"GET", "/api/servers/{serverId}"},
            {"PATCH", "/api/servers/{serverId}"},
            {"GET", "/api/servers/{serverId}/channels"},
            {"PATCH", "/api/servers/{serverId}/categories/{categoryId}"},
            {"GET", "/api/servers/{serverId}/members/directory"},
            {"PUT", "/api/servers/{serverId}/members/me/nickname"},
            {"GET", "/api/channels/{channelId}/messages"},
            {"POST", "/api/channels/{channelId}/messages"},
            {"GET", "/api/channels/{channelId}/messages/{messageId}/context"},
            {"PATCH", "/api/channels/{channelId}/messages/{messageId}"},
            {"DELETE", "/api/channels/{channelId}/messages/{messageId}"},
            {"GET", "/api/invites/{code}"},
            {"POST", "/api/invites/{code}/accept"},
            {"GET", "/downloads/desktop/latest.json"},
            {"GET", "/downloads/desktop/{file}"},
            {"POST", "/storage/upload"},
            {"GET", "/storage/objects"},
            {"GET", "/media"},
            {"GET", "/__test/users/by-name/{username}"},
        };
        for (const auto& [method, pattern] : routes)
            r.add(method, QString::fromLatin1(pattern), Access::Anonymous, none);
        return r;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    QByteArray line = nivola::fuzz::bytes(data, size);
    line = line.left(line.indexOf('\n'));
    const qsizetype space = line.indexOf(' ');
    // A line without a space is taken whole as the path of a GET. Otherwise the first space splits
    // it, so "PATCH /api/users/me" gives the method and the path, and further spaces stay in the
    // path.
    const QByteArray method = space < 0 ? QByteArray("GET") : line.left(space);
    const QString path = QString::fromUtf8(space < 0 ? line : line.mid(space + 1));

    const Router::Match match = router().match(method, path);
    if (!match.route) {
        // Parameters gathered while trying a pattern that failed later on must not leak into the
        // answer.
        require(match.params.isEmpty(), "no route, no parameters");
        return 0;
    }
    require(match.route->method == method, "a route matches its own method only");
    // Empty parts are dropped, so "/api//servers/" has the two segments "api" and "servers".
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Must come before the loop, which uses one index for both lists.
    require(match.route->segments.size() == segments.size(), "a route matches paths of its length");
    qsizetype placeholders = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& expected = match.route->segments.at(i);
        if (expected.startsWith(QLatin1Char('{'))) {
            ++placeholders;
            // The parameter's name is the segment without its braces: "{serverId}" has 10
            // characters, and mid(1, 8) leaves "serverId".
            require(match.params.contains(expected.mid(1, expected.size() - 2)), "every placeholder is filled");
        } else {
            require(expected == segments.at(i), "fixed segments match exactly");
        }
    }
    // Each placeholder was found above, and names differ within every pattern of the table, so
    // equal counts mean nothing extra was added. The categories route, for example, must give
    // exactly two.
    require(match.params.size() == placeholders, "only placeholders are parameters");
    return 0;
}
