#pragma once

#include "client/core/records/ChannelMessage.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace nivola::client {

// A message to show with its surroundings (from search, pins or a notification).
struct JumpTarget
{
    std::optional<QString> serverId;
    QString channelId;
    QString messageId;
    QString source; // "notification" or "reply"

    bool operator==(const JumpTarget&) const = default;
};

// How one channel's list changed, so list views can update only the rows concerned.
struct MessageListChange
{
    enum Kind {
        Replaced, // anything else: compare the lists by id
        Inserted, // `count` records now start at `first`
        Updated,  // the record at `first` changed in place
        Removed,  // the record that was at `first` is gone
    };
    Kind kind = Replaced;
    int first = 0;
    int count = 0;
};

// The messages of every server text channel the client has seen, keyed by channel id.
//
// Lists are in the order of arrival (pages as delivered, hub messages at the end), never sorted,
// and never hold two records with one id. Actions replace only the affected channel's list and
// signal only what changed.
class ChannelMessageStore : public QObject
{
    Q_OBJECT
public:
    explicit ChannelMessageStore(QObject* parent = nullptr);

    // The list lives in the store; a copy taken by a reader stays as it was (lists are shared
    // until written), so keep the reference only for reading now.
    [[nodiscard]] const QList<ChannelMessage>& messages(const QString& channelId) const;
    [[nodiscard]] bool hasList(const QString& channelId) const { return m_messages.contains(channelId); }
    [[nodiscard]] std::optional<ChannelMessage> message(const QString& channelId,
                                                        const QString& messageId) const;
    [[nodiscard]] bool contains(const QString& channelId, const QString& messageId) const
    {
        return m_ids.value(channelId).contains(messageId);
    }
    [[nodiscard]] bool hasMore(const QString& channelId) const { return m_hasMore.value(channelId); }
    [[nodiscard]] std::optional<QString> oldestId(const QString& channelId) const
    {
        return m_oldestId.value(channelId);
    }
    [[nodiscard]] bool isLoading(const QString& channelId) const { return m_loading.contains(channelId); }
    [[nodiscard]] std::optional<ChannelMessage> replyTarget(const QString& channelId) const
    {
        return m_replyTargets.contains(channelId) ? std::optional(m_replyTargets.value(channelId))
                                                  : std::nullopt;
    }
    [[nodiscard]] const std::optional<JumpTarget>& pendingJumpTarget() const { return m_pendingJump; }
    [[nodiscard]] QString highlightedMessageId() const { return m_highlighted; }
    [[nodiscard]] bool jumpLoading() const { return m_jumpLoading; }

    void setMessages(const QString& channelId, const QList<ChannelMessage>& messages, bool hasMore,
                     const std::optional<QString>& oldestId);
    void prependMessages(const QString& channelId, const QList<ChannelMessage>& messages, bool hasMore,
                         const std::optional<QString>& oldestId);
    // Brings the list's newest end in line with a newest page fetched after events may have been
    // missed: messages it lacks go in at their place, changed ones are replaced, and ones gone
    // from within the page's span are removed; newer arrivals after the page stay. A page that
    // does not reach back into the list replaces it.
    void mergeNewest(const QString& channelId, const QList<ChannelMessage>& page, bool hasMore,
                     const std::optional<QString>& oldestId);
    void appendMessage(const ChannelMessage& message);
    void updateMessage(const ChannelMessage& message);
    void setMessageReactions(const QString& channelId, const QString& messageId, const QJsonArray& reactions);
    // Hub broadcasts carry no per-user flag: each reaction keeps the user's own flag.
    void mergeMessageReactions(const QString& channelId, const QString& messageId,
                               const QJsonArray& reactions);
    // `patch`: authorDisplayName, authorAvatarUrl and optionally authorUsername.
    void updateAuthorProfile(const QString& userId, const QJsonObject& patch);
    void deleteMessage(const QString& channelId, const QString& messageId);
    void setLoading(const QString& channelId, bool loading);
    void setReplyTarget(const QString& channelId, const ChannelMessage& message);
    void clearReplyTarget(const QString& channelId);
    void queueJumpTarget(const JumpTarget& target);
    void clearPendingJumpTarget();
    void setHighlightedMessageId(const QString& messageId);
    void setJumpLoading(bool loading);
    void reset();

signals:
    void messagesChanged(const QString& channelId, nivola::client::MessageListChange change);
    void pagingChanged(const QString& channelId);
    void loadingChanged(const QString& channelId);
    void replyTargetChanged(const QString& channelId);
    void jumpChanged();

private:
    [[nodiscard]] int indexOf(const QString& channelId, const QString& messageId) const;
    void replaceAt(const QString& channelId, int index, const ChannelMessage& message);
    void setPaging(const QString& channelId, bool hasMore, const std::optional<QString>& oldestId);

    QHash<QString, QList<ChannelMessage>> m_messages;
    // The ids in each list, so an echo is recognised without a search.
    QHash<QString, QSet<QString>> m_ids;
    QHash<QString, bool> m_hasMore;
    QHash<QString, std::optional<QString>> m_oldestId;
    QSet<QString> m_loading;
    QHash<QString, ChannelMessage> m_replyTargets;
    std::optional<JumpTarget> m_pendingJump;
    QString m_highlighted;
    bool m_jumpLoading = false;
};

} // namespace nivola::client

Q_DECLARE_METATYPE(nivola::client::MessageListChange)
