#pragma once

#include "ApiResult.h"

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace nivola::client {

class ApiClient;

// The messages of text channels. Each answers the decoded body or the error.
namespace messageApi {

// A MessagePage towards older messages; without `before` the newest page.
[[nodiscard]] QCoro::Task<ApiResult>
getMessages(ApiClient& api, QString channelId, std::optional<QString> before = std::nullopt, int limit = 50);
// A MessageContextPage: `before` and `after` are counts of messages around `messageId`.
[[nodiscard]] QCoro::Task<ApiResult> getMessageContext(ApiClient& api, QString channelId, QString messageId,
                                                       int before = 25, int after = 25);
// `body`: {content, replyToMessageId, attachments, linkPreview?, suppressLinkPreview?}.
[[nodiscard]] QCoro::Task<ApiResult> send(ApiClient& api, QString channelId, QJsonObject body);
[[nodiscard]] QCoro::Task<ApiResult> edit(ApiClient& api, QString channelId, QString messageId,
                                          QString content, bool suppressLinkPreview = false);
[[nodiscard]] QCoro::Task<ApiResult> deleteMessage(ApiClient& api, QString channelId, QString messageId);
// An array of MessageRevision, newest first.
[[nodiscard]] QCoro::Task<ApiResult> getRevisions(ApiClient& api, QString channelId, QString messageId);
// Runs a bot command; what it produces arrives through the hub.
[[nodiscard]] QCoro::Task<ApiResult> executeCommand(ApiClient& api, QString channelId, QString commandId,
                                                    QString rawInput);

} // namespace messageApi

} // namespace nivola::client
