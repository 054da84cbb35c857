/*
 * Turns raw message content into the maps and strings a message row shows. The instance methods
 * ask the mention directory anew on each call and leave the parsing to messagetext. Nothing is
 * cached here, so a change in the directory shows only once the method is called again.
 */
#include "MessagePresenter.h"

#include <limits>

#include <algorithm>

namespace nivola::client {

// A role without a colour of its own gets an empty colour string, as do the other kinds.
QVariantList MessagePresenter::segments(const QString& content) const
{
    const QHash<QString, QString> roleColors = m_mentions.roleColors();
    QVariantList list;
    for (const messagetext::Segment& segment : messagetext::segments(content, m_mentions.labels())) {
        list.append(
            QVariantMap{{QStringLiteral("kind"), segment.kind},
                        {QStringLiteral("text"), segment.text},
                        {QStringLiteral("id"), segment.id},
                        {QStringLiteral("color"),
                         segment.kind == QLatin1String("role") ? roleColors.value(segment.id) : QString()}});
    }
    return list;
}

QString MessagePresenter::replyPreview(const QString& content) const
{
    return messagetext::previewText(content, m_mentions.labels(), kReplyPreviewLength);
}

QString MessagePresenter::spokenText(const QString& content) const
{
    // With the largest int as its limit the text is never cut, unlike the reply preview.
    return messagetext::previewText(content, m_mentions.labels(), std::numeric_limits<int>::max());
}

QVariantMap MessagePresenter::layout(const QString& content) const
{
    const QList<messagetext::Segment> parts = messagetext::segments(content, m_mentions.labels());
    // all_of holds for an empty list, so empty content counts as plain with an empty text. A
    // single "@everyone" is enough to leave this path.
    const bool plain = std::all_of(parts.begin(), parts.end(), [](const messagetext::Segment& segment) {
        return segment.kind == QLatin1String("text");
    });
    if (plain) {
        QString text;
        for (const messagetext::Segment& segment : parts)
            text += segment.text;
        return {{QStringLiteral("plain"), true}, {QStringLiteral("text"), text}};
    }
    const QHash<QString, QString> roleColors = m_mentions.roleColors();
    QVariantList pieces;
    bool lineEmpty = true;
    for (const messagetext::Segment& piece : messagetext::flowPieces(parts)) {
        // Mention pills read "@" and the label.
        const bool mention = piece.kind == QLatin1String("user") || piece.kind == QLatin1String("role");
        const bool lineBreak = piece.kind == QLatin1String("break");
        pieces.append(
            QVariantMap{{QStringLiteral("kind"), piece.kind},
                        {QStringLiteral("text"), mention ? QLatin1Char('@') + piece.text : piece.text},
                        {QStringLiteral("id"), piece.id},
                        {QStringLiteral("color"),
                         piece.kind == QLatin1String("role") ? roleColors.value(piece.id) : QString()},
                        // A break that ends an empty line stands for a blank line of its own.
                        {QStringLiteral("blank"), lineBreak && lineEmpty}});
        // Only a break leaves the next line empty. "a\n\nb" gives a, break (not blank), break
        // (blank), b. The flag starts as true, so a break at the very start is blank too.
        lineEmpty = lineBreak;
    }
    return {{QStringLiteral("plain"), false}, {QStringLiteral("pieces"), pieces}};
}

bool MessagePresenter::showsText(const QString& content, const QVariant& linkPreview)
{
    const QString text = content.trimmed();
    // A missing url reads as an empty string, which the non-empty text can't equal, so a message
    // without a preview keeps its text.
    return !text.isEmpty() && text != linkPreview.toMap().value(QStringLiteral("url")).toString();
}

QVariantMap MessagePresenter::rowActions(bool isOwn, bool isDeleted)
{
    return {{QStringLiteral("reply"), true},
            {QStringLiteral("edit"), isOwn && !isDeleted},
            {QStringLiteral("remove"), isOwn && !isDeleted}};
}

} // namespace nivola::client
