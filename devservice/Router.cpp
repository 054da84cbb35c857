/*
 * Keeps routes in the order they were added and returns the first whose segments and method both
 * fit. Patterns and request paths go through the same split, so their segments compare one to one.
 */
#include "Router.h"

#include <QUrl>

namespace nivola::devservice {

namespace {
QStringList splitPath(const QString& path)
{
    // Empty parts are dropped, so "/a//b/" and "/a/b" reach the same route.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
} // namespace

void Router::add(QByteArray method, const QString& pattern, Access access, Handler handler)
{
    m_routes.append(Route{std::move(method), pattern, splitPath(pattern), access, std::move(handler)});
}

Router::Match Router::match(const QByteArray& method, const QString& path) const
{
    const QStringList segments = splitPath(path);
    Match result;
    for (const Route& route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> params;
        bool matched = true;
        for (qsizetype i = 0; i < segments.size() && matched; ++i) {
            // Captures are decoded after the split, so "%2F" stays inside one segment.
            const QString& expected = route.segments.at(i);
            if (expected.startsWith(QLatin1Char('{')) && expected.endsWith(QLatin1Char('}')))
                params.insert(expected.mid(1, expected.size() - 2),
                              QUrl::fromPercentEncoding(segments.at(i).toUtf8()));
            else
                matched = expected == segments.at(i);
        }
        if (!matched)
            continue;
        // The path fits but the method doesn't; a later route may still take both.
        if (route.method != method) {
            result.otherMethodMatched = true;
            continue;
        }
        // Points into m_routes, so a later add() can leave it dangling.
        result.route = &route;
        result.params = std::move(params);
        return result;
    }
    return result;
}

} // namespace nivola::devservice
