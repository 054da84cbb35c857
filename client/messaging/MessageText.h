#pragma once

#include "client/core/records/MemberInfo.h"
#include "client/core/records/RoleInfo.h"
#include "client/core/records/ServerCommand.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The text of messages as the editor and the service see it: mention spans and their tokens,
// mention and command suggestions, and slash-command parsing. Pure functions, table-tested.
namespace nivola::client::messagetext {

// A mention inside the editor's visible text: "@" + label at [start, end).
struct MentionSpan
{
    QString id;
    QString type; // "user" or "role"
    QString label;
    int start = 0;
    int end = 0;

    bool operator==(const MentionSpan&) const = default;
};

// The editor's visible text with its mentions and caret.
struct EditorText
{
    QString value;
    QList<MentionSpan> mentions;
    int caret = 0;

    bool operator==(const EditorText&) const = default;
};

// Labels for decoding tokens, and the texts for ids nobody knows.
struct MentionLabels
{
    QHash<QString, QString> users; // user id → nickname, else display name
    QHash<QString, QString> roles; // role id → name
    QString userFallback;
    QString roleFallback;

    [[nodiscard]] static MentionLabels from(const QList<MemberInfo>& members, const QList<RoleInfo>& roles,
                                            QString userFallback, QString roleFallback);
};

// A piece of shown message text. Views draw each as plain text (never as markup): "text",
// "link" (an http or https address, opened through the external-link confirmation), "user" and
// "role" (a mention, `text` being its label and `id` the mentioned id) and "everyone" ("@everyone"
// or "@here" as written).
struct Segment
{
    QString kind;
    QString text;
    QString id;

    bool operator==(const Segment&) const = default;
};
[[nodiscard]] QList<Segment> segments(const QString& content, const MentionLabels& labels);
// Segments cut further for a flowing layout: text into words (each with the white space that
// follows it) and line breaks into pieces of kind "break", so a row can wrap between pieces.
[[nodiscard]] QList<Segment> flowPieces(const QList<Segment>& segments);
// The http and https links inside plain text, as [start, end) ranges, trailing punctuation cut.
[[nodiscard]] QList<std::pair<int, int>> linkRanges(const QString& text);

// The label a member is mentioned by.
[[nodiscard]] QString memberLabel(const MemberInfo& member);

// The visible text with each span replaced by its token ("<@id>" or "<@&id>").
[[nodiscard]] QString encode(const QString& value, const QList<MentionSpan>& mentions);
// Turns tokens into "@" + label, recording a span for each; the caret ends up at the end.
[[nodiscard]] EditorText decode(const QString& content, const MentionLabels& labels);
// Content for one line of preview: tokens as "@" + label, white space collapsed, at most
// `maxLength` characters.
[[nodiscard]] QString previewText(const QString& content, const MentionLabels& labels, int maxLength);

// Carries spans across an edit: spans before the changed region stay, spans after it move by
// the change in length, and spans the change touches are dropped (their text stays as typed).
[[nodiscard]] QList<MentionSpan> carrySpans(const QString& before, const QString& after,
                                            const QList<MentionSpan>& mentions);

// The "@" query before the caret: the text after "@" and the range it replaces.
struct MentionQuery
{
    QString query;
    int start = 0; // the "@"
    int end = 0;   // the caret
};
[[nodiscard]] std::optional<MentionQuery> mentionQuery(const QString& value, int caret);

struct MentionSuggestions
{
    QList<MemberInfo> users;
    QList<RoleInfo> roles;
};
[[nodiscard]] MentionSuggestions mentionSuggestions(const QString& query, const QList<MemberInfo>& members,
                                                    const QList<RoleInfo>& roles,
                                                    const QString& currentUserId, const QString& locale);

// Replaces the query's range with "@" + label and one space, adds the span, caret after it.
[[nodiscard]] EditorText applyMention(const EditorText& text, const MentionQuery& query, const QString& id,
                                      const QString& type, const QString& label);
// Inserts plain text at the caret (or the end when the caret is out of range).
[[nodiscard]] EditorText insertAtCaret(const EditorText& text, const QString& insert);
// `first` on its own line before `second`, spans of both kept, the caret where it was in
// `second` (at the end of `first` when `second` is empty).
[[nodiscard]] EditorText joinLines(const EditorText& first, const EditorText& second);

// Slash commands. The context exists while the caret is in the word right after a leading "/".
struct CommandContext
{
    QString query;     // lower-cased, trimmed
    int wordStart = 0; // after the "/"
    int wordEnd = 0;
};
[[nodiscard]] std::optional<CommandContext> commandContext(const QString& value, int caret);
[[nodiscard]] QList<ServerCommand>
commandSuggestions(const QString& query, const QList<ServerCommand>& commands, const QString& locale);
// Puts the command's name in place of the typed word, one space after it, caret after that.
[[nodiscard]] EditorText applyCommand(const EditorText& text, const CommandContext& context,
                                      const ServerCommand& command);

struct ParsedCommand
{
    QString name; // lower-cased
    QString arguments;
};
// None unless the first non-blank character is "/".
[[nodiscard]] std::optional<ParsedCommand> parseCommand(const QString& text);
// The remembered choice while its name still matches, else the only command of that name.
[[nodiscard]] std::optional<ServerCommand> resolveCommand(const QList<ServerCommand>& commands,
                                                          const QString& typedName,
                                                          const QString& chosenCommandId);
[[nodiscard]] int commandsNamed(const QList<ServerCommand>& commands, const QString& typedName);
// "/name <required> [optional]".
[[nodiscard]] QString commandSyntax(const ServerCommand& command);

} // namespace nivola::client::messagetext
