#pragma once

#include "client/core/records/ConversationSummary.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client::conversationlist {

// When a conversation last saw activity: its newest message, else its last change. An
// unreadable time is the oldest of all.
[[nodiscard]] QDateTime activityAt(const ConversationSummary& summary);

// Newest activity first; equal times keep a fixed order by id.
[[nodiscard]] QList<ConversationSummary> ordered(QList<ConversationSummary> summaries);

// The texts a title falls back to when neither the name nor the members give one.
struct TitleFallbacks
{
    QString direct;
    QString group;
};

// The trimmed name when there is one; else, for a direct conversation, the other member (the
// first member when the other is unknown); for a group, the first three members. A member is
// named by the display name, else the username.
[[nodiscard]] QString title(const ConversationSummary& summary, const QString& ownUserId,
                            const TitleFallbacks& fallbacks);

// The member a direct conversation is with: the first who is not the current user, else the
// first member; none for a group or without members.
[[nodiscard]] std::optional<ConversationMember> counterpart(const ConversationSummary& summary,
                                                            const QString& ownUserId);

// What the social workspace has selected: a conversation, a friend, or a draft contact
// (`directConversationId` known or not).
struct Selection
{
    std::optional<QString> conversationId;
    std::optional<QString> friendId;
    std::optional<QJsonObject> draftContact;
};

// The conversation to select after the list or the selection changed, or none when the
// selection stays as it is: a draft whose direct conversation is known gives way to it; without
// a draft or a selected friend, an empty list clears the selection and a selection missing from
// the list becomes the newest conversation. `orderedIds` is the list newest first.
struct SelectionChange
{
    std::optional<QString> conversationId; // none clears the selection
};
[[nodiscard]] std::optional<SelectionChange> defaultSelection(const QStringList& orderedIds,
                                                              const Selection& selection);

// The inbox preview of a last message's content: white space runs made one space, trimmed, and
// past 56 characters cut to 55 (trailing space removed) with "…".
[[nodiscard]] QString previewContent(const QString& content);
// The quoted content of a reply: collapsed and trimmed as above, at most 72 characters.
[[nodiscard]] QString quotedContent(const QString& content);

// The summaries a list answer leaves in the store. `refreshedIds` were read again (or answered by
// an operation) after the list was asked for: their present summaries are newer than the list's.
[[nodiscard]] QList<ConversationSummary> mergeListAnswer(const QList<ConversationSummary>& listed,
                                                         const QHash<QString, ConversationSummary>& present,
                                                         const QSet<QString>& refreshedIds);

} // namespace nivola::client::conversationlist
