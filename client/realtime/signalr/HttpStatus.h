#pragma once

#include <QNetworkReply>
#include <QString>

namespace nivola::signalr {

[[nodiscard]] inline int httpStatus(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Worded as the protocol's clients word it; callers look for "Unauthorized" and
// "Status code '401'" to tell an authorisation failure from the rest.
[[nodiscard]] inline QString describeHttpFailure(const QNetworkReply& reply)
{
    const int status = httpStatus(reply);
    if (status == 0)
        return QStringLiteral("Error: ") + reply.errorString();
    QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (status == 401)
        reason = QStringLiteral("Unauthorized");
    if (reason.isEmpty())
        reason = QStringLiteral("HTTP error");
    return QStringLiteral("Error: %1: Status code '%2'").arg(reason).arg(status);
}

} // namespace nivola::signalr
