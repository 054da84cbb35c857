/*
 * Converts message text between its stored form, where mentions are id tokens, and the forms
 * people see and edit. For display, segments() cuts out tokens first, then links, then broadcasts,
 * and flowPieces() can cut the result into words. For editing, decode() yields visible text with
 * spans and encode() turns it back, while the functions in between return a new text and must keep
 * each span on its "@label" range. Slash commands go from commandContext() through suggestions to
 * applyCommand(), and a finished text through parseCommand() to resolveCommand(). Positions are
 * QString indices (UTF-16 units), and ranges exclude their end.
 */
#include "MessageText.h"

#include "client/core/WebLink.h"
#include "client/core/i18n/Formatting.h"

#include <QRegularExpression>

#include <algorithm>

namespace nivola::client::messagetext {

namespace {

// Group 1 is "&" for a role and empty for a user; group 2 is the id, 36 hex digits or hyphens.
// Both segments() and decode() read the groups this way, and encode() must keep writing what this
// matches.
const QRegularExpression& tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<@(&?)([0-9a-fA-F-]{36})>"));
    return pattern;
}

// Decides whether the character before an "@" lets a mention begin, so that typing an address such
// as "a@b" opens no suggestions.
bool opensMention(QChar c)
{
    return c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{');
}

QList<MentionSpan> sorted(QList<MentionSpan> mentions)
{
    std::sort(mentions.begin(), mentions.end(),
              [](const MentionSpan& a, const MentionSpan& b) { return a.start < b.start; });
    return mentions;
}

// Index of the first non-blank character, or -1.
int firstNonBlank(const QString& value)
{
    for (int i = 0; i < value.size(); ++i) {
        if (!value.at(i).isSpace())
            return i;
    }
    return -1;
}

// Marks count as part of a word, so a letter written with a combining accent still joins what
// follows it.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

// "@everyone" and "@here", not inside a word and not after another "@".
const QRegularExpression& broadcastPattern()
{
    // The lookarounds reject "a@here", "@@here" and "@hereby". Unicode properties make \w cover
    // letters beyond ASCII, so an accented letter next to the word blocks the match as well.
    static const QRegularExpression pattern(QStringLiteral("(?<![\\w@])@(everyone|here)(?!\\w)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void appendText(QList<Segment>& out, const QString& text)
{
    if (text.isEmpty())
        return;
    int at = 0;
    auto it = broadcastPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > at)
            out.append({QStringLiteral("text"), text.mid(at, match.capturedStart() - at), {}});
        out.append({QStringLiteral("everyone"), match.captured(0), {}});
        at = int(match.capturedEnd());
    }
    if (at < text.size())
        out.append({QStringLiteral("text"), text.mid(at), {}});
}

// Links are taken out before broadcasts are sought, so an "@here" inside an address stays part of
// the link. Empty stretches between links add no segment, because appendText drops them.
void appendPlain(QList<Segment>& out, const QString& text)
{
    int at = 0;
    for (const auto& [start, end] : linkRanges(text)) {
        appendText(out, text.mid(at, start - at));
        out.append({QStringLiteral("link"), text.mid(start, end - start), {}});
        at = end;
    }
    appendText(out, text.mid(at));
}

} // namespace

QList<std::pair<int, int>> linkRanges(const QString& text)
{
    QList<std::pair<int, int>> ranges;
    int from = 0;
    while (from < text.size()) {
        const int http = int(text.indexOf(QLatin1String("http://"), from, Qt::CaseInsensitive));
        const int https = int(text.indexOf(QLatin1String("https://"), from, Qt::CaseInsensitive));
        const int start = http < 0 ? https : https < 0 ? http : std::min(http, https);
        if (start < 0)
            break;
        if (start > 0 && isWordChar(text.at(start - 1))) {
            from = start + 1;
            continue;
        }
        int end = start;
        while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char('<'))
            ++end;
        // Sentence punctuation after a link is not part of it, nor is a closing parenthesis
        // that has no opening one inside the link.
        while (end > start) {
            const QChar last = text.at(end - 1);
            const QStringView link = QStringView(text).mid(start, end - start);
            if (QStringLiteral(".,!?;:").contains(last))
                --end;
            else if (last == QLatin1Char(')') && link.count(QLatin1Char(')')) > link.count(QLatin1Char('(')))
                --end;
            else
                break;
        }
        // A candidate that isWebLink turns down gets no range, so appendPlain leaves it in the
        // surrounding text.
        if (isWebLink(text.mid(start, end - start)))
            ranges.append({start, end});
        // Resuming at least one character past the start guarantees that the loop ends.
        from = std::max(end, start + 1);
    }
    return ranges;
}

// Walks the tokens from left to right with `at` just past the last one, and passes the gaps and
// the tail to appendPlain. An unknown id still gives a mention segment, with the fallback label
// and the id kept.
QList<Segment> segments(const QString& content, const MentionLabels& labels)
{
    QList<Segment> out;
    int at = 0;
    auto it = tokenPattern().globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        appendPlain(out, content.mid(at, match.capturedStart() - at));
        const bool role = !match.captured(1).isEmpty();
        const QString id = match.captured(2);
        out.append(
            {role ? QStringLiteral("role") : QStringLiteral("user"),
             role ? labels.roles.value(id, labels.roleFallback) : labels.users.value(id, labels.userFallback),
             id});
        at = int(match.capturedEnd());
    }
    appendPlain(out, content.mid(at));
    return out;
}

MentionLabels MentionLabels::from(const QList<MemberInfo>& members, const QList<RoleInfo>& roles,
                                  QString userFallback, QString roleFallback)
{
    MentionLabels labels;
    // Inserting replaces an earlier entry, so when an id occurs twice the last one gives the
    // label.
    for (const MemberInfo& member : members)
        labels.users.insert(member.userId, memberLabel(member));
    for (const RoleInfo& role : roles)
        labels.roles.insert(role.id, role.name);
    labels.userFallback = std::move(userFallback);
    labels.roleFallback = std::move(roleFallback);
    return labels;
}

QString memberLabel(const MemberInfo& member)
{
    // A nickname of nothing but white space counts as none. Any other is returned as it is,
    // untrimmed.
    if (member.nickname && !member.nickname->trimmed().isEmpty())
        return *member.nickname;
    return member.displayName;
}

// Spans are sorted first because the text is copied in a single forward pass. "Hi @Ann!" with a
// user span [3, 7) becomes "Hi <@id>!".
QString encode(const QString& value, const QList<MentionSpan>& mentions)
{
    QString encoded;
    int at = 0;
    for (const MentionSpan& span : sorted(mentions)) {
        // A span that no longer fits the text (never expected) is left as its text.
        if (span.start < at || span.end > value.size() || span.start >= span.end)
            continue;
        encoded += QStringView(value).mid(at, span.start - at);
        encoded += (span.type == QLatin1String("role") ? QStringLiteral("<@&") : QStringLiteral("<@")) +
                   span.id + QLatin1Char('>');
        at = span.end;
    }
    encoded += QStringView(value).mid(at);
    return encoded;
}

// The reverse of encode(), with labels looked up afresh. "Hi <@id>!" with the label Ann gives "Hi
// @Ann!" and the span [3, 7).
EditorText decode(const QString& content, const MentionLabels& labels)
{
    EditorText text;
    int at = 0;
    auto it = tokenPattern().globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        text.value += QStringView(content).mid(at, match.capturedStart() - at);
        const bool role = !match.captured(1).isEmpty();
        const QString id = match.captured(2);
        const QString label =
            role ? labels.roles.value(id, labels.roleFallback) : labels.users.value(id, labels.userFallback);
        // The start is the output's length before the "@" is added, so the span has to be made
        // before the label is appended; its end is filled in afterwards.
        MentionSpan span{id, role ? QStringLiteral("role") : QStringLiteral("user"), label,
                         int(text.value.size()), 0};
        text.value += QLatin1Char('@') + label;
        span.end = int(text.value.size());
        text.mentions.append(span);
        at = int(match.capturedEnd());
    }
    text.value += QStringView(content).mid(at);
    text.caret = int(text.value.size());
    return text;
}

QString previewText(const QString& content, const MentionLabels& labels, int maxLength)
{
    // Collapsing white space shifts positions, so the spans from decode() no longer fit and only
    // the value is used.
    const QString shown = decode(content, labels).value.simplified();
    if (shown.size() <= maxLength)
        return shown;
    // Never half a character: a cut between the two halves of one (an emoji) goes before it.
    qsizetype cut = std::max(maxLength, 0);
    // With a limit of 72 and an emoji at indices 71 and 72, the character at 71 is a high
    // surrogate and the cut moves to 71. The result may thus be one shorter than the limit.
    if (cut > 0 && shown.at(cut - 1).isHighSurrogate())
        --cut;
    return shown.left(cut);
}

// Finds the edit by comparing both texts from the front and then from the back. For "a @Ann b"
// turned into "a x@Ann b" the common prefix is 2 and the suffix 6, so the change starts and ends
// at 2 in the old text, the delta is 1, and the span [2, 6) moves to [3, 7).
QList<MentionSpan> carrySpans(const QString& before, const QString& after, const QList<MentionSpan>& mentions)
{
    const int shorter = int(std::min(before.size(), after.size()));
    int prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    int suffix = 0;
    // The limit keeps prefix and suffix from sharing characters. From "aa" to "aaa" the prefix
    // takes 2 and leaves 0 for the suffix, so the insertion counts as being at the end.
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const int changedEnd = int(before.size()) - suffix; // end of the changed region in `before`
    const int delta = int(after.size() - before.size());
    if (prefix == before.size() && prefix == after.size())
        return mentions;

    QList<MentionSpan> carried;
    for (MentionSpan span : mentions) {
        // A span that ends exactly where the change begins is untouched, and one that starts
        // exactly where it ends only moves.
        if (span.end <= prefix) {
            carried.append(span);
        } else if (span.start >= changedEnd) {
            span.start += delta;
            span.end += delta;
            carried.append(span);
        }
    }
    return carried;
}

// Walks back from the caret to the nearest "@" or white space, so a query never contains a space.
// In "hi @an" with the caret at 6 it stops at index 3 and returns "an" with the range [3, 6).
std::optional<MentionQuery> mentionQuery(const QString& value, int caret)
{
    caret = std::clamp(caret, 0, int(value.size()));
    for (int i = caret - 1; i >= 0; --i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('@')) {
            if (i > 0 && !opensMention(value.at(i - 1)))
                return std::nullopt;
            return MentionQuery{value.mid(i + 1, caret - i - 1), i, caret};
        }
        if (c.isSpace())
            return std::nullopt;
    }
    return std::nullopt;
}

MentionSuggestions mentionSuggestions(const QString& query, const QList<MemberInfo>& members,
                                      const QList<RoleInfo>& roles, const QString& currentUserId,
                                      const QString& locale)
{
    const QString needle = formatting::toLower(query, locale);
    const auto matches = [&](const QString& text) {
        return formatting::toLower(text, locale).startsWith(needle);
    };
    MentionSuggestions suggestions;

    for (const RoleInfo& role : roles) {
        if (role.mentionable && !role.isSystemDefault && (needle.isEmpty() || matches(role.name)))
            suggestions.roles.append(role);
    }
    // Higher positions come first and the name settles ties. Sorting must precede the cut below,
    // or the cut would keep whichever roles came first in the input.
    std::sort(suggestions.roles.begin(), suggestions.roles.end(), [&](const RoleInfo& a, const RoleInfo& b) {
        if (a.position != b.position)
            return a.position > b.position;
        return formatting::compare(a.name, b.name, locale) < 0;
    });
    // A bare "@" offers up to 8 roles and no members. Once something is typed, roles shrink to 5
    // and up to 8 members join them.
    suggestions.roles = suggestions.roles.mid(0, needle.isEmpty() ? 8 : 5);

    if (!needle.isEmpty()) {
        for (const MemberInfo& member : members) {
            if (member.userId == currentUserId || !member.mentionsEnabled)
                continue;
            // Any of the three names may match, but the list is sorted by the label the mention
            // will carry, so someone found by username can stand under a different name.
            if ((member.nickname && matches(*member.nickname)) || matches(member.displayName) ||
                matches(member.username))
                suggestions.users.append(member);
        }
        std::sort(suggestions.users.begin(), suggestions.users.end(),
                  [&](const MemberInfo& a, const MemberInfo& b) {
                      return formatting::compare(memberLabel(a), memberLabel(b), locale) < 0;
                  });
        suggestions.users = suggestions.users.mid(0, 8);
    }
    return suggestions;
}

// In "hi @an" with the query range [3, 6), the label Anna inserts 6 characters, so the delta is 3,
// the new span is [3, 8) and the caret lands at 9. The span leaves out the trailing space, so
// typing after that space doesn't touch the mention.
EditorText applyMention(const EditorText& text, const MentionQuery& query, const QString& id,
                        const QString& type, const QString& label)
{
    const QString inserted = QLatin1Char('@') + label + QLatin1Char(' ');
    const int delta = int(inserted.size()) - (query.end - query.start);
    EditorText result;
    result.value = text.value.left(query.start) + inserted + text.value.mid(query.end);
    for (MentionSpan span : text.mentions) {
        // Spans before the query stay and spans after it move; one that overlaps the replaced
        // range is dropped, as its text is gone.
        if (span.end <= query.start) {
            result.mentions.append(span);
        } else if (span.start >= query.end) {
            span.start += delta;
            span.end += delta;
            result.mentions.append(span);
        }
    }
    result.mentions.append(MentionSpan{id, type, label, query.start, query.start + int(label.size()) + 1});
    result.mentions = sorted(result.mentions);
    result.caret = query.start + int(inserted.size());
    return result;
}

EditorText insertAtCaret(const EditorText& text, const QString& insert)
{
    const int at = text.caret >= 0 && text.caret <= text.value.size() ? text.caret : int(text.value.size());
    EditorText result;
    result.value = text.value.left(at) + insert + text.value.mid(at);
    // Spans are carried by comparing the two texts, so an insertion that splits a mention drops
    // its span and leaves plain text.
    result.mentions = carrySpans(text.value, result.value, text.mentions);
    result.caret = at + int(insert.size());
    return result;
}

std::optional<CommandContext> commandContext(const QString& value, int caret)
{
    const int slash = firstNonBlank(value);
    if (slash < 0 || value.at(slash) != QLatin1Char('/'))
        return std::nullopt;
    int wordEnd = slash + 1;
    while (wordEnd < value.size() && !value.at(wordEnd).isSpace())
        ++wordEnd;
    // The caret may stand anywhere from just after the "/" to the end of the word. In "/ban" with
    // the caret at 2 the query is "b", yet the range is still [1, 4), so applying a command
    // replaces the whole word.
    if (caret < slash + 1 || caret > wordEnd)
        return std::nullopt;
    return CommandContext{value.mid(slash + 1, caret - slash - 1).trimmed().toLower(), slash + 1, wordEnd};
}

// The query must already be lower-case, as commandContext() returns it, because only the commands'
// side is lowered here.
QList<ServerCommand> commandSuggestions(const QString& query, const QList<ServerCommand>& commands,
                                        const QString& locale)
{
    QList<ServerCommand> found;
    for (const ServerCommand& command : commands) {
        if (query.isEmpty() || command.name.toLower().contains(query) ||
            formatting::toLower(command.description, locale).contains(query) ||
            formatting::toLower(command.botDisplayName, locale).contains(query))
            found.append(command);
    }
    std::sort(found.begin(), found.end(), [&](const ServerCommand& a, const ServerCommand& b) {
        // Names that begin with the query go ahead of those that merely contain it: "ba" puts
        // "ban" before "unban". An empty query begins every name, so name order decides, then the
        // bot's name.
        const bool aStarts = a.name.toLower().startsWith(query);
        const bool bStarts = b.name.toLower().startsWith(query);
        if (aStarts != bStarts)
            return aStarts;
        if (const int byName = formatting::compare(a.name, b.name, locale); byName != 0)
            return byName < 0;
        return formatting::compare(a.botDisplayName, b.botDisplayName, locale) < 0;
    });
    return found.mid(0, 8);
}

EditorText applyCommand(const EditorText& text, const CommandContext& context, const ServerCommand& command)
{
    QString rest = text.value.mid(context.wordEnd);
    // A space that already follows the word is reused, so the caret below can count on exactly one
    // to step over. "/ba" completed to "ban" becomes "/ban " with the caret at 5.
    if (!rest.startsWith(QLatin1Char(' ')))
        rest.prepend(QLatin1Char(' '));
    EditorText result;
    result.value = text.value.left(context.wordStart) + command.name + rest;
    result.mentions = carrySpans(text.value, result.value, text.mentions);
    result.caret = context.wordStart + int(command.name.size()) + 1;
    return result;
}

std::optional<ParsedCommand> parseCommand(const QString& text)
{
    const int slash = firstNonBlank(text);
    if (slash < 0 || text.at(slash) != QLatin1Char('/'))
        return std::nullopt;
    int wordEnd = slash + 1;
    while (wordEnd < text.size() && !text.at(wordEnd).isSpace())
        ++wordEnd;
    // "/Ban  Ann " gives the name "ban" and the arguments "Ann". A lone "/" gives an empty name,
    // which resolveCommand() turns down.
    return ParsedCommand{text.mid(slash + 1, wordEnd - slash - 1).toLower(), text.mid(wordEnd).trimmed()};
}

int commandsNamed(const QList<ServerCommand>& commands, const QString& typedName)
{
    // Only the command's name is lowered, so `typedName` must come lower-cased, as parseCommand()
    // returns it. The same holds for resolveCommand().
    return int(std::count_if(commands.cbegin(), commands.cend(), [&](const ServerCommand& command) {
        return command.name.toLower() == typedName;
    }));
}

// The chosen id counts only among commands whose name matches, so a choice left over from another
// name has no effect. Without a usable choice, two commands of the same name give no result rather
// than a guess.
std::optional<ServerCommand> resolveCommand(const QList<ServerCommand>& commands, const QString& typedName,
                                            const QString& chosenCommandId)
{
    if (typedName.isEmpty())
        return std::nullopt;
    std::optional<ServerCommand> only;
    int count = 0;
    for (const ServerCommand& command : commands) {
        if (command.name.toLower() != typedName)
            continue;
        if (!chosenCommandId.isEmpty() && command.id == chosenCommandId)
            return command;
        only = command;
        ++count;
    }
    return count == 1 ? only : std::nullopt;
}

QString commandSyntax(const ServerCommand& command)
{
    QString syntax = QLatin1Char('/') + command.name;
    for (const ServerCommandOption& option : command.options)
        syntax += option.required ? QStringLiteral(" <%1>").arg(option.name)
                                  : QStringLiteral(" [%1]").arg(option.name);
    return syntax;
}

EditorText joinLines(const EditorText& first, const EditorText& second)
{
    if (second.value.isEmpty()) {
        EditorText joined = first;
        joined.caret = int(first.value.size());
        return joined;
    }
    if (first.value.isEmpty())
        return second;
    // The extra 1 is the line break between the texts: after "ab", positions in the second text
    // move by 3. Its spans then lie behind all of the first's and can simply be appended.
    const int offset = int(first.value.size()) + 1;
    EditorText joined{first.value + QLatin1Char('\n') + second.value, first.mentions, second.caret + offset};
    for (MentionSpan span : second.mentions) {
        span.start += offset;
        span.end += offset;
        joined.mentions.append(span);
    }
    return joined;
}

// Mentions, links and broadcasts pass through whole; only text is cut. "hi  you\nbye" becomes "hi
// ", "you", a break and "bye".
QList<Segment> flowPieces(const QList<Segment>& segments)
{
    QList<Segment> pieces;
    for (const Segment& segment : segments) {
        if (segment.kind != QLatin1String("text")) {
            pieces.append(segment);
            continue;
        }
        QString word;
        // Hands over the word and empties it in one step. It must run before a break is added and
        // after the last character, or the pending word would land out of order or be lost.
        const auto flush = [&] {
            if (!word.isEmpty())
                pieces.append({QStringLiteral("text"), std::exchange(word, QString()), {}});
        };
        for (int i = 0; i < segment.text.size(); ++i) {
            const QChar c = segment.text.at(i);
            if (c == QLatin1Char('\n')) {
                flush();
                pieces.append({QStringLiteral("break"), {}, {}});
                continue;
            }
            // A word ends after the white space that follows it.
            if (!c.isSpace() && !word.isEmpty() && word.back().isSpace())
                flush();
            word.append(c);
        }
        flush();
    }
    return pieces;
}

} // namespace nivola::client::messagetext
