#pragma once

#include "client/messaging/MessagePresenter.h"
#include "client/messaging/TimelineSource.h"

namespace nivola::client {

class ApiClient;
class ChatHubConnection;
class ConversationStore;
class Localizer;
class WorkspaceStore;

// Direct and group conversations as a timeline's places: the conversation message endpoints,
// the conversation's hub group, nobody managing others' messages, conversations of the list to
// open, and their members for mentions.
class ConversationTimelineSource final : public TimelineSource, public MentionDirectory
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ApiClient& api;
        ConversationStore& conversations;
        WorkspaceStore& workspace;
        ChatHubConnection& hub;
        Localizer& localizer;
    };

    explicit ConversationTimelineSource(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] ChannelMessageStore& messages() const override;
    [[nodiscard]] QCoro::Task<ApiResult> fetchPage(QString placeId, std::optional<QString> before,
                                                   int limit) override;
    [[nodiscard]] QCoro::Task<ApiResult> fetchContext(QString placeId, QString messageId, int before,
                                                      int after) override;
    [[nodiscard]] QCoro::Task<ApiResult> edit(QString placeId, QString messageId, QString content) override;
    [[nodiscard]] QCoro::Task<ApiResult> remove(QString placeId, QString messageId) override;
    // Conversations keep no edit history the client can read: always a failure.
    [[nodiscard]] QCoro::Task<ApiResult> fetchRevisions(QString placeId, QString messageId) override;
    void join(const QString& placeId) override;
    void leave(const QString& placeId) override;
    bool openPlace(const QString& placeId) override;
    [[nodiscard]] bool canManageMessages(const QString& placeId) const override;
    // The conversation view offers no replying, editing or deleting.
    [[nodiscard]] bool offersRowActions() const override { return false; }

    [[nodiscard]] messagetext::MentionLabels labels() const override;
    [[nodiscard]] QHash<QString, QString> roleColors() const override { return {}; }

private:
    Dependencies m_deps;
};

} // namespace nivola::client
