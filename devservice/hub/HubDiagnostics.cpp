/*
 * Keeps a bounded log of invocations and the switches that negotiation and the transport handlers
 * consult.
 */
#include "HubDiagnostics.h"

namespace nivola::devservice {

namespace {
// Long benchmark runs must not grow the log without bound.
constexpr qsizetype kMaxInvocations = 10000;
} // namespace

HubDiagnostics::HubDiagnostics()
{
    allowAllTransports();
}

void HubDiagnostics::logInvocation(const QJsonObject& entry)
{
    // At the limit the oldest entry goes first, so the log holds the latest 10000.
    if (m_invocations.size() >= kMaxInvocations)
        m_invocations.removeFirst();
    m_invocations.append(entry);
}

QJsonArray HubDiagnostics::invocations() const
{
    QJsonArray array;
    for (const QJsonObject& entry : m_invocations)
        array.append(entry);
    return array;
}

bool HubDiagnostics::takeRefusal()
{
    if (m_refusals == 0)
        return false;
    // After refuseNegotiations(2) two calls return true and the third false; -1 is never counted
    // down.
    if (m_refusals > 0)
        --m_refusals;
    return true;
}

void HubDiagnostics::allowAllTransports()
{
    m_transports = {HubTransportKind::WebSockets, HubTransportKind::ServerSentEvents,
                    HubTransportKind::LongPolling};
}

} // namespace nivola::devservice
