#pragma once

#include "HubTransport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace nivola::devservice {

// What tests can observe and steer on the hub: the invocations that arrived, refused
// negotiations and the transports on offer.
class HubDiagnostics
{
public:
    HubDiagnostics();

    void logInvocation(const QJsonObject& entry);
    [[nodiscard]] QJsonArray invocations() const;
    void clearInvocations() { m_invocations.clear(); }

    // -1 refuses until cleared.
    void refuseNegotiations(int count) { m_refusals = count; }
    // Consumes one refusal when there is one.
    [[nodiscard]] bool takeRefusal();

    void setTransports(QList<HubTransportKind> transports) { m_transports = std::move(transports); }
    void allowAllTransports();
    [[nodiscard]] const QList<HubTransportKind>& transports() const { return m_transports; }
    [[nodiscard]] bool allows(HubTransportKind kind) const { return m_transports.contains(kind); }

private:
    QList<QJsonObject> m_invocations;
    int m_refusals = 0;
    QList<HubTransportKind> m_transports;
};

} // namespace nivola::devservice
