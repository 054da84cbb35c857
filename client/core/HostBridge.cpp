/*
 * Answers in place of a missing host: each command fails with a text naming it, and subscriptions
 * start out inactive.
 */
#include "HostBridge.h"

namespace nivola::client {

QCoro::Task<HostReply> AbsentHostBridge::invoke(QString name, QJsonObject)
{
    co_return HostReply::failure(
        QStringLiteral("Masaüstü uygulaması olmadan \"%1\" kullanılamıyor.").arg(name));
}

Subscription AbsentHostBridge::subscribe(const QString&, EventHandler)
{
    return {};
}

} // namespace nivola::client
