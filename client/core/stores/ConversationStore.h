#pragma once

#include "client/core/records/ConversationSummary.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace nivola::client {

class ChannelMessageStore;

// The direct and group conversations of the signed-in user: their summaries, the one the centre
// shows, and their messages.
//
// A summary changes only through the list, the calls that answer one and the conversation's
// update event: a new message leaves its summary's preview and time as they are. The messages
// are kept by a message store of their own, keyed by conversation id, with the same rules as a
// text channel's (order of arrival, one record per id, reactions keeping the own flags).
class ConversationStore : public QObject
{
    Q_OBJECT
public:
    explicit ConversationStore(QObject* parent = nullptr);

    [[nodiscard]] std::optional<QString> activeConversationId() const { return m_activeId; }
    [[nodiscard]] const QHash<QString, ConversationSummary>& summaries() const { return m_summaries; }
    [[nodiscard]] std::optional<ConversationSummary> summary(const QString& conversationId) const;
    [[nodiscard]] ChannelMessageStore& messages() const { return *m_messages; }

    void setActiveConversation(const std::optional<QString>& conversationId);
    void setConversationSummaries(const QList<ConversationSummary>& summaries);
    void upsertConversationSummary(const ConversationSummary& summary);
    // `patch`: authorDisplayName, authorAvatarUrl and optionally authorUsername. Members take the
    // fields that are given and not null; previews and messages take every given field (a null
    // avatar removes it); quoted replies take the name and avatar.
    void updateUserProfile(const QString& userId, const QJsonObject& patch);
    // A member's presence, in every conversation the user is in.
    void updateMemberStatus(const QString& userId, const QString& status);
    void reset();

signals:
    void summariesChanged();
    void activeConversationChanged();

private:
    std::optional<QString> m_activeId;
    QHash<QString, ConversationSummary> m_summaries;
    ChannelMessageStore* m_messages;
};

} // namespace nivola::client
