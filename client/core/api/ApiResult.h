#pragma once

#include "client/core/ApiError.h"

#include <QJsonValue>

namespace nivola::client {

// The outcome of one REST call: the decoded answer, or the error.
struct ApiResult
{
    bool ok = false;
    QJsonValue value;
    ApiError error;

    [[nodiscard]] static ApiResult success(QJsonValue value) { return ApiResult{true, std::move(value), {}}; }
    [[nodiscard]] static ApiResult failure(ApiError error) { return ApiResult{false, {}, std::move(error)}; }
};

} // namespace nivola::client
