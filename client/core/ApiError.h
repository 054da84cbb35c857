#pragma once

#include <QJsonObject>
#include <QJsonValue>

namespace nivola::client {

// A failed request: the service's answer when there was one, or a transport failure.
struct ApiError
{
    int status = 0;        // 0 when no answer arrived
    QJsonValue body;       // the decoded answer body, when it was JSON
    bool noAnswer = false; // connection refused, DNS failure, timeout...
    // The session ended because of this failure and the client is reloading; callers show
    // nothing for it.
    bool sessionEnded = false;

    [[nodiscard]] static ApiError transportFailure()
    {
        ApiError error;
        error.noAnswer = true;
        return error;
    }
    [[nodiscard]] static ApiError answered(int status, QJsonValue body)
    {
        ApiError error;
        error.status = status;
        error.body = std::move(body);
        return error;
    }

    [[nodiscard]] QString code() const { return body.toObject().value(QLatin1StringView("code")).toString(); }
    [[nodiscard]] QString message() const
    {
        return body.toObject().value(QLatin1StringView("message")).toString();
    }
};

} // namespace nivola::client
