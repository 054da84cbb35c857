/*
 * Declares the calls with which client code reads and changes servers, their channels and their
 * invites over HTTP. Each takes the ApiClient to send through and returns a QCoro task, so the
 * outcome is reached by awaiting it. The client is passed by reference and has to stay alive until
 * the task has finished, while ids, names and JSON bodies are passed by value. Most arguments are
 * plain QStrings, so the compiler can't tell a server id from a channel id or a name, and their
 * order has to be checked at the call.
 */
#pragma once

#include "ApiResult.h"

#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace nivola::client {

// A forward declaration is enough here because the client is only named as a reference.
class ApiClient;

// The server, member, channel and invite endpoints. Each answers the decoded body or the error.
namespace serverApi {

// conversationApi declares a getAll with the same signature, so keep the namespace in the call;
// with both namespaces imported it would be ambiguous.
[[nodiscard]] QCoro::Task<ApiResult> getAll(ApiClient& api);
[[nodiscard]] QCoro::Task<ApiResult> getServer(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> create(ApiClient& api, QString name);
[[nodiscard]] QCoro::Task<ApiResult> update(ApiClient& api, QString serverId, QString name);
// Has the same signature as leave, so swapping the two compiles without a warning.
[[nodiscard]] QCoro::Task<ApiResult> remove(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> leave(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> getMembers(ApiClient& api, QString serverId);
// With the server id alone, the call means a limit of 120 and no cursor. Since the cursor comes
// last, passing one means writing the limit too.
[[nodiscard]] QCoro::Task<ApiResult> getMemberDirectoryPage(ApiClient& api, QString serverId, int limit = 120,
                                                            std::optional<QString> cursor = std::nullopt);
// By its type, no nickname and an empty nickname are different arguments.
[[nodiscard]] QCoro::Task<ApiResult> setMyNickname(ApiClient& api, QString serverId,
                                                   std::optional<QString> nickname);
// `code` lower-cased; none removes it.
[[nodiscard]] QCoro::Task<ApiResult> setVanityCode(ApiClient& api, QString serverId,
                                                   std::optional<QString> code);
[[nodiscard]] QCoro::Task<ApiResult> updateOwnMentionPreference(ApiClient& api, QString serverId,
                                                                bool enabled);
[[nodiscard]] QCoro::Task<ApiResult> getChannelReadStates(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> getVoiceState(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> getRoles(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> getCommands(ApiClient& api, QString serverId);

// Images: "icon" or "background".
[[nodiscard]] QCoro::Task<ApiResult> createImageUploadSession(ApiClient& api, QString serverId, QString image,
                                                              QJsonObject file);
// `image` is an ordinary string, so a misspelt kind is not caught at compile time.
[[nodiscard]] QCoro::Task<ApiResult> finalizeImageUpload(ApiClient& api, QString serverId, QString image,
                                                         QJsonObject completion);
[[nodiscard]] QCoro::Task<ApiResult> deleteImage(ApiClient& api, QString serverId, QString image);

[[nodiscard]] QCoro::Task<ApiResult> getChannelCategories(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> getChannels(ApiClient& api, QString serverId);
[[nodiscard]] QCoro::Task<ApiResult> createCategory(ApiClient& api, QString serverId, QString name);
// The server id comes before the category id; both are QStrings, as is the name.
[[nodiscard]] QCoro::Task<ApiResult> updateCategory(ApiClient& api, QString serverId, QString categoryId,
                                                    QString name);
[[nodiscard]] QCoro::Task<ApiResult> deleteCategory(ApiClient& api, QString serverId, QString categoryId);
// `body`: {name, topic, type, categoryId}.
[[nodiscard]] QCoro::Task<ApiResult> createChannel(ApiClient& api, QString serverId, QJsonObject body);
// `body`: {name, topic, slowmodeSeconds (text channels only)}.
[[nodiscard]] QCoro::Task<ApiResult> updateChannel(ApiClient& api, QString serverId, QString channelId,
                                                   QJsonObject body);
[[nodiscard]] QCoro::Task<ApiResult> deleteChannel(ApiClient& api, QString serverId, QString channelId);
// `layout`: {categories: [{id, position}], channels: [{id, categoryId, position}]}.
[[nodiscard]] QCoro::Task<ApiResult> reorderChannelLayout(ApiClient& api, QString serverId,
                                                          QJsonObject layout);
// This call and setMute take only a channel id, with no server id before it as in the channel
// calls above.
[[nodiscard]] QCoro::Task<ApiResult> setNotificationLevel(ApiClient& api, QString channelId, QString level);
// The argument has no default, so a caller without an end time must pass std::nullopt explicitly.
[[nodiscard]] QCoro::Task<ApiResult> setMute(ApiClient& api, QString channelId,
                                             std::optional<QString> mutedUntil);

} // namespace serverApi

namespace inviteApi {
[[nodiscard]] QCoro::Task<ApiResult> get(ApiClient& api, QString code);
[[nodiscard]] QCoro::Task<ApiResult> join(ApiClient& api, QString code);
} // namespace inviteApi

} // namespace nivola::client
