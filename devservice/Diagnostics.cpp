/*
 * Reports the request counters as JSON and hands out injected faults in the order they were added.
 */
#include "Diagnostics.h"

namespace nivola::devservice {

QJsonObject Diagnostics::counters() const
{
    QJsonObject object;
    for (auto it = m_counters.cbegin(); it != m_counters.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

std::optional<Diagnostics::Fault> Diagnostics::takeFault(const QByteArray& method, const QString& path,
                                                         const QString& pattern)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->method != "*" && it->method != method)
            continue;
        if (it->path != path && it->path != pattern)
            continue;
        // Copied first because the entry may be erased below. With remaining = 2 the fault serves
        // two requests and is removed on the second.
        Fault fault = *it;
        if (--it->remaining <= 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

} // namespace nivola::devservice
