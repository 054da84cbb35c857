#pragma once

#include "ApiResult.h"
#include "client/core/stores/NotificationCenterStore.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ApiClient;

// The user's notifications and the read marks of channels.
namespace notificationApi {

// The list (a list of raw records, or an object with `notifications` holding one; anything else
// is empty), normalised.
[[nodiscard]] QList<NotificationItem> notificationsFrom(const QJsonValue& answer);
// The three reads in parallel; a failed part counts as empty (no items, no tag counts, 0).
[[nodiscard]] QCoro::Task<NotificationCenterStore::CenterSnapshot> getCenter(ApiClient& api);
// POST "/notifications/read" with one of its bodies; the answer is not used, so callers may
// leave it running.
QCoro::Task<ApiResult> markAsRead(ApiClient& api, QStringList notificationIds);
QCoro::Task<ApiResult> markChannelAsRead(ApiClient& api, QString channelId);
QCoro::Task<ApiResult> markConversationAsRead(ApiClient& api, QString conversationId);
QCoro::Task<ApiResult> markAllAsRead(ApiClient& api);
// The body for marking the listed notifications read, for callers that send it themselves.
[[nodiscard]] QJsonObject markIdsBody(const QStringList& notificationIds);

} // namespace notificationApi

namespace messageApi {
// Moves the channel's read marker; answers a ChannelReadState.
[[nodiscard]] QCoro::Task<ApiResult> updateReadState(ApiClient& api, QString channelId,
                                                     QString lastReadMessageId);
} // namespace messageApi

} // namespace nivola::client
