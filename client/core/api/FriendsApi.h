#pragma once

#include "ApiResult.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ApiClient;

// Friends, friend requests and blocks. Each answers the decoded body or the error.
namespace friendsApi {

// A FriendsOverview: friends, incoming and outgoing requests, blocked and blocked-by users.
[[nodiscard]] QCoro::Task<ApiResult> getOverview(ApiClient& api);
// An array of UserSearchResult for the text, which is sent as it is.
[[nodiscard]] QCoro::Task<ApiResult> search(ApiClient& api, QString query);
[[nodiscard]] QCoro::Task<ApiResult> sendRequest(ApiClient& api, QString targetUserId);
[[nodiscard]] QCoro::Task<ApiResult> acceptRequest(ApiClient& api, QString friendshipId);
[[nodiscard]] QCoro::Task<ApiResult> rejectRequest(ApiClient& api, QString friendshipId);
[[nodiscard]] QCoro::Task<ApiResult> cancelRequest(ApiClient& api, QString friendshipId);
[[nodiscard]] QCoro::Task<ApiResult> removeFriend(ApiClient& api, QString userId);
[[nodiscard]] QCoro::Task<ApiResult> blockUser(ApiClient& api, QString targetUserId);
[[nodiscard]] QCoro::Task<ApiResult> unblockUser(ApiClient& api, QString userId);

// The overview's path below the API base, for raw authorised requests.
[[nodiscard]] QString overviewPath();

} // namespace friendsApi

} // namespace nivola::client
