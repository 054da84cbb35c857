#pragma once

#include "Http.h"

#include <QList>
#include <QStringList>

namespace nivola::devservice {

enum class Access {
    Anonymous,
    User, // a valid bearer access token of an existing, unlocked account
};

// Routes by method and path pattern; "{name}" segments capture one path segment.
class Router
{
public:
    struct Route
    {
        QByteArray method;
        QString pattern;
        QStringList segments;
        Access access;
        Handler handler;
    };
    struct Match
    {
        const Route* route = nullptr;
        QHash<QString, QString> params;
        bool otherMethodMatched = false;
    };

    void add(QByteArray method, const QString& pattern, Access access, Handler handler);
    [[nodiscard]] Match match(const QByteArray& method, const QString& path) const;

private:
    QList<Route> m_routes;
};

} // namespace nivola::devservice
