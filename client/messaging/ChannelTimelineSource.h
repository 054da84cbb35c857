#pragma once

#include "MessagePresenter.h"
#include "TimelineSource.h"

namespace nivola::client {

class ApiClient;
class ChatHubConnection;
class Localizer;
class ServerStore;

// A server's text channels as a timeline's places: the channel message endpoints, the channel
// hub group, ManageMessages (or Administrator) in the channel or its server, the active server's
// text channels to open, and the active server's members and roles for mentions.
class ChannelTimelineSource final : public TimelineSource, public MentionDirectory
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ApiClient& api;
        ChannelMessageStore& messages;
        ServerStore& servers;
        ChatHubConnection& hub;
        Localizer& localizer;
    };

    explicit ChannelTimelineSource(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] ChannelMessageStore& messages() const override { return m_deps.messages; }
    [[nodiscard]] QCoro::Task<ApiResult> fetchPage(QString placeId, std::optional<QString> before,
                                                   int limit) override;
    [[nodiscard]] QCoro::Task<ApiResult> fetchContext(QString placeId, QString messageId, int before,
                                                      int after) override;
    [[nodiscard]] QCoro::Task<ApiResult> edit(QString placeId, QString messageId, QString content) override;
    [[nodiscard]] QCoro::Task<ApiResult> remove(QString placeId, QString messageId) override;
    [[nodiscard]] QCoro::Task<ApiResult> fetchRevisions(QString placeId, QString messageId) override;
    void join(const QString& placeId) override;
    void leave(const QString& placeId) override;
    bool openPlace(const QString& placeId) override;
    [[nodiscard]] bool canManageMessages(const QString& placeId) const override;

    [[nodiscard]] messagetext::MentionLabels labels() const override;
    [[nodiscard]] QHash<QString, QString> roleColors() const override;

private:
    Dependencies m_deps;
};

} // namespace nivola::client
