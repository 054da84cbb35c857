#pragma once

#include "ApiResult.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace nivola::client {

class ApiClient;

// Direct and group conversations and their messages. Each answers the decoded body or the error.
namespace conversationApi {

// An array of ConversationSummary.
[[nodiscard]] QCoro::Task<ApiResult> getAll(ApiClient& api);
[[nodiscard]] QCoro::Task<ApiResult> getConversation(ApiClient& api, QString conversationId);
// The new or existing direct conversation with the user.
[[nodiscard]] QCoro::Task<ApiResult> createDirectConversation(ApiClient& api, QString userId);
// `name` is sent only when not blank.
[[nodiscard]] QCoro::Task<ApiResult> createGroupConversation(ApiClient& api, QStringList memberUserIds,
                                                             QString name = {});
// For a direct conversation the answer is a new group with its own id.
[[nodiscard]] QCoro::Task<ApiResult> addMembers(ApiClient& api, QString conversationId, QStringList userIds,
                                                QString name = {});
[[nodiscard]] QCoro::Task<ApiResult> updateConversation(ApiClient& api, QString conversationId, QString name);

// A MessagePage towards older messages; without `before` the newest page.
[[nodiscard]] QCoro::Task<ApiResult> getMessages(ApiClient& api, QString conversationId,
                                                 std::optional<QString> before = std::nullopt,
                                                 int limit = 50);
// The window around one message: `before` and `after` are counts.
[[nodiscard]] QCoro::Task<ApiResult> getMessageContext(ApiClient& api, QString conversationId,
                                                       QString messageId, int before = 25, int after = 25);
// `body`: {content, linkPreview?, suppressLinkPreview?}; answers the created message.
[[nodiscard]] QCoro::Task<ApiResult> sendMessage(ApiClient& api, QString conversationId, QJsonObject body);
[[nodiscard]] QCoro::Task<ApiResult> editMessage(ApiClient& api, QString conversationId, QString messageId,
                                                 QString content, bool suppressLinkPreview = false);
[[nodiscard]] QCoro::Task<ApiResult> deleteMessage(ApiClient& api, QString conversationId, QString messageId);
// An empty reason is sent as an empty object.
[[nodiscard]] QCoro::Task<ApiResult> reportMessage(ApiClient& api, QString conversationId, QString messageId,
                                                   QJsonObject reason = {});

// `emoji`: {unicodeEmoji} or {customEmojiId}. The answers carry `reactions`.
[[nodiscard]] QCoro::Task<ApiResult> addReaction(ApiClient& api, QString conversationId, QString messageId,
                                                 QJsonObject emoji);
[[nodiscard]] QCoro::Task<ApiResult> removeReaction(ApiClient& api, QString conversationId, QString messageId,
                                                    QJsonObject emoji);
[[nodiscard]] QCoro::Task<ApiResult> getReactionDetails(ApiClient& api, QString conversationId,
                                                        QString messageId, QJsonObject emoji);
[[nodiscard]] QCoro::Task<ApiResult> clearAllReactions(ApiClient& api, QString conversationId,
                                                       QString messageId);

// The path of one conversation below the API base, for raw authorised requests.
[[nodiscard]] QString conversationPath(const QString& conversationId);

} // namespace conversationApi

} // namespace nivola::client
