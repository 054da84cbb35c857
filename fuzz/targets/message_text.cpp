// Message text as another user wrote it: mention tokens, links, "@everyone", the segments and
// flowing pieces the views draw, previews, and the editor's mention and command handling of
// the same text. Input: the content, optionally followed by a NUL byte and a member's name (the
// label mentions of unknown ids get).
#include "Fuzz.h"

#include "client/core/WebLink.h"
#include "client/messaging/MessageText.h"

using namespace nivola::client;
using namespace nivola::client::messagetext;
using nivola::fuzz::require;

namespace {

const QString kUserId = QStringLiteral("0b9a3c52-4f0e-4c1a-9d7e-2f6a1b8c9d10");
const QString kRoleId = QStringLiteral("7d3e1f20-8a4b-4c5d-9e6f-0a1b2c3d4e5f");

// Spans are half-open ranges of UTF-16 units that include the "@". In "hi @Ada" the span for the
// label "Ada" is 3 to 7, and mid(3, 4) gives "@Ada" back.
void checkSpans(const EditorText& text)
{
    int previousEnd = 0;
    for (const MentionSpan& span : text.mentions) {
        // Starting previousEnd at 0 also rules out negative starts. Spans may touch but not
        // overlap. The range is checked before the text is compared, since mid() would quietly
        // shorten a range that runs past the end.
        require(span.start >= previousEnd && span.start < span.end && span.end <= text.value.size(),
                "mention spans lie in the text, in order, without overlap");
        require(text.value.mid(span.start, span.end - span.start) == QLatin1Char('@') + span.label,
                "a mention span covers its label");
        previousEnd = span.end;
    }
}

// Writes breaks back as line feeds, so a text segment "a\nb" and its flowing pieces "a", break,
// "b" compare as equal.
QString joined(const QList<Segment>& pieces)
{
    QString text;
    for (const Segment& piece : pieces)
        text += piece.kind == QLatin1String("break") ? QStringLiteral("\n") : piece.text;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nivola::fuzz::silenceQt();
    const QByteArray input = nivola::fuzz::bytes(data, size);
    // Only the first NUL separates; later ones belong to the name. A NUL at the very end gives an
    // empty name, which is why mention labels may be empty further down.
    const qsizetype nul = input.indexOf('\0');
    const QString content = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QString name = nul < 0 ? QStringLiteral("Ayşe") : QString::fromUtf8(input.mid(nul + 1));

    MentionLabels labels;
    // The input's name reaches the views in two ways: as the label of the one known user and as
    // the fallback for roles missing from the map.
    labels.users.insert(kUserId, name);
    labels.roles.insert(kRoleId, QStringLiteral("Moderatörler"));
    labels.userFallback = QStringLiteral("unknown-user");
    labels.roleFallback = name;

    // Links: inside the text, in order, each one a web address.
    const auto links = linkRanges(content);
    int previousEnd = 0;
    for (const auto& [start, end] : links) {
        // Ranges are half-open and may touch, but an empty one is refused.
        require(start >= previousEnd && start < end && end <= content.size(), "links lie in the text, in order");
        require(isWebLink(content.mid(start, end - start)), "a link is a web address");
        previousEnd = end;
    }

    // Segments and the pieces a flowing layout wraps between.
    const QList<Segment> segments = messagetext::segments(content, labels);
    for (const Segment& segment : segments) {
        static const QStringList kinds{QStringLiteral("text"), QStringLiteral("link"), QStringLiteral("user"),
                                       QStringLiteral("role"), QStringLiteral("everyone")};
        require(kinds.contains(segment.kind), "segments are of a known kind");
        // A user or role label comes from outside the content and can be empty, whereas the other
        // kinds must have text to show.
        require(segment.kind == QLatin1String("user") || segment.kind == QLatin1String("role") ||
                    !segment.text.isEmpty(),
                "only mentions may have empty labels");
        if (segment.kind == QLatin1String("link"))
            require(isWebLink(segment.text), "link segments are web addresses");
    }
    const QList<Segment> pieces = flowPieces(segments);
    require(joined(pieces) == joined(segments), "flowing pieces keep the text");
    for (const Segment& piece : pieces) {
        if (piece.kind == QLatin1String("text"))
            require(!piece.text.isEmpty() && !piece.text.contains(QLatin1Char('\n')), "text pieces hold no breaks");
    }

    // The editor's view of the same content, and back.
    const EditorText decoded = decode(content, labels);
    checkSpans(decoded);
    require(decoded.caret == decoded.value.size(), "the caret ends at the end");
    // This must hold for every content, including mentions of unknown ids and text that merely
    // resembles a token; otherwise opening a message in the editor and saving it would change it.
    require(encode(decoded.value, decoded.mentions) == content, "decoding then encoding keeps the content");

    const QString preview = previewText(content, labels, 40);
    require(preview.size() <= 40, "a preview keeps to its length");
    // The content comes from fromUtf8, which yields whole characters, so half of one in the
    // preview would mean the cut at 40 units split a pair.
    require(!nivola::fuzz::hasLoneSurrogate(preview) || nivola::fuzz::hasLoneSurrogate(name),
            "a preview never cuts a character in half");

    // Typing at some caret: the "@" query and the slash command there.
    const int caret = decoded.value.isEmpty() ? 0 : int(size % (decoded.value.size() + 1));
    // The picked caret lies between 0 and the text's length, both included: an input of 12 bytes
    // with 7 units of text gives 12 % 8 = 4. The end of the text is tried as well.
    for (const int at : {caret, int(decoded.value.size())}) {
        if (const auto query = mentionQuery(decoded.value, at)) {
            require(query->start >= 0 && query->start < query->end && query->end <= decoded.value.size() &&
                        decoded.value.at(query->start) == QLatin1Char('@'),
                    "a mention query starts at an @ before the caret");
            // For "@Ad" at the start of the text the query runs from 0 to 3, and mid(1, 2) leaves
            // "Ad".
            require(decoded.value.mid(query->start + 1, query->end - query->start - 1) == query->query,
                    "a mention query is the text after the @");
            // Works on a copy, since the later checks still need the decoded text as it was.
            // Putting in the mention must leave the other spans on their labels, even those after
            // the caret.
            EditorText atCaret = decoded;
            atCaret.caret = at;
            checkSpans(applyMention(atCaret, *query, kUserId, QStringLiteral("user"), name));
        }
        // The word may be empty, so its start may equal its end.
        if (const auto context = commandContext(decoded.value, at))
            require(context->wordStart <= context->wordEnd && context->wordEnd <= decoded.value.size(),
                    "a command word lies in the text");
    }
    if (const auto command = parseCommand(content))
        require(command->name == command->name.toLower(), "command names are lower-cased");

    // An edit keeps the spans it does not touch on the same text.
    EditorText edited = decoded;
    edited.caret = caret;
    const EditorText inserted = insertAtCaret(edited, name.left(8));
    checkSpans(inserted);
    // Deletes up to three units after the caret: "hello" with the caret at 1 becomes "ho". Near
    // the end mid() returns less or nothing, so fewer are removed.
    const EditorText removed{decoded.value.left(caret) + decoded.value.mid(caret + 3), {}, caret};
    // Gets only the two texts and the old spans, not the place of the edit. Whatever it returns
    // must fit the shortened text.
    const QList<MentionSpan> carried = carrySpans(decoded.value, removed.value, decoded.mentions);
    checkSpans(EditorText{removed.value, carried, caret});
    checkSpans(joinLines(decoded, inserted));
    return 0;
}
