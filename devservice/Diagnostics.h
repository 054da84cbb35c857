#pragma once

#include "Http.h"

#include <QHash>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace nivola::devservice {

// What tests can observe and steer: requests counted per route, and faults injected into the
// next matching requests.
class Diagnostics
{
public:
    struct Fault
    {
        QByteArray method; // "*" matches any
        QString path;      // a request path or a route pattern
        int status = 0;    // 0: answer normally, only late
        QJsonObject body;
        int delayMs = 0;
        int remaining = 1;
    };

    void count(const QByteArray& method, const QString& routeKey) { ++m_counters[method + ' ' + routeKey]; }
    [[nodiscard]] QJsonObject counters() const;
    void resetCounters() { m_counters.clear(); }

    void addFault(Fault fault) { m_faults.append(std::move(fault)); }
    void clearFaults() { m_faults.clear(); }
    // Consumes one use of the first fault matching the request.
    [[nodiscard]] std::optional<Fault> takeFault(const QByteArray& method, const QString& path,
                                                 const QString& pattern);

private:
    QHash<QString, int> m_counters;
    QList<Fault> m_faults;
};

} // namespace nivola::devservice
