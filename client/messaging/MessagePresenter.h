#pragma once

#include "MessageText.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace nivola::client {

// Whom the mention tokens of a place's messages name: a server's members and roles for a channel,
// the members of a conversation.
class MentionDirectory
{
public:
    virtual ~MentionDirectory() = default;
    [[nodiscard]] virtual messagetext::MentionLabels labels() const = 0;
    // Role id → colour ("#rrggbb"), for the roles that have one.
    [[nodiscard]] virtual QHash<QString, QString> roleColors() const = 0;
};

// How a message row reads: its text cut into plain-text pieces (never markup), a reply's quoted
// line, and what the row offers.
class MessagePresenter
{
public:
    static constexpr int kReplyPreviewLength = 72;

    explicit MessagePresenter(const MentionDirectory& mentions) : m_mentions(mentions) {}

    // [{kind, text, id, color}] with kind "text", "link", "user", "role" or "everyone"; mentions
    // resolved against the directory.
    [[nodiscard]] QVariantList segments(const QString& content) const;
    // A reply's quoted text on one line: mentions as labels, at most 72 characters.
    [[nodiscard]] QString replyPreview(const QString& content) const;
    // The whole text on one line as a screen reader reads it: mentions as "@" and their label.
    [[nodiscard]] QString spokenText(const QString& content) const;
    // {plain, text, pieces}: `plain` is true when the whole text is one run without mentions or
    // links, drawn as a single wrapped text; otherwise `pieces` are the segments cut into words
    // and line breaks ("break", `blank` when it ends an empty line), mentions written "@" + label.
    [[nodiscard]] QVariantMap layout(const QString& content) const;
    // Shown when, trimmed, the text is not empty and not just its link preview's address (the
    // preview shows that).
    [[nodiscard]] static bool showsText(const QString& content, const QVariant& linkPreview);
    // {reply, edit, remove}: a reply always; editing and removing only to the author of a message
    // that is not deleted (moderators act from the member's menu).
    [[nodiscard]] static QVariantMap rowActions(bool isOwn, bool isDeleted);

private:
    const MentionDirectory& m_mentions;
};

} // namespace nivola::client
