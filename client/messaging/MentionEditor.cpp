/*
 * Holds the state behind a text box with mentions: the visible text, its mention spans, the caret
 * and the suggestion list. Edits, caret moves and programmatic replacements each store the new
 * text state, emit `changed`, and then end in recomputeSuggestions, which reads the text at the
 * caret and looks up the active server's members and roles. Applying a suggestion goes through the
 * same path, so the list follows the text it was built from. `edited` is emitted before the
 * suggestions are rebuilt, so its slots may still see the previous list.
 */
#include "MentionEditor.h"

#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

namespace {
// Used for role suggestions without a colour of their own; user suggestions carry an empty colour
// instead.
const QString kNeutralRoleColor = QStringLiteral("#5c6578");
}

MentionEditor::MentionEditor(Sources sources, QObject* parent) : QObject(parent), m_sources(sources) {}

QVariantList MentionEditor::mentionList() const
{
    // `start` and `end` are positions in the visible text, not in the encoded one, so they fit
    // what the box draws.
    QVariantList list;
    for (const messagetext::MentionSpan& span : m_text.mentions)
        list.append(QVariantMap{{QStringLiteral("id"), span.id},
                                {QStringLiteral("type"), span.type},
                                {QStringLiteral("label"), span.label},
                                {QStringLiteral("start"), span.start},
                                {QStringLiteral("end"), span.end}});
    return list;
}

QString MentionEditor::locale() const
{
    return m_sources.localizer ? m_sources.localizer->locale() : QStringLiteral("tr");
}

QString MentionEditor::currentUserId() const
{
    return m_sources.session && m_sources.session->user() ? m_sources.session->user()->id : QString();
}

// Without a server store the member and role lists stay empty, so lookups have just the two
// fallback texts to go on; without a localizer those are the English literals below.
messagetext::MentionLabels activeServerMentionLabels(const ServerStore* servers, const Localizer* localizer)
{
    QList<MemberInfo> members;
    QList<RoleInfo> roles;
    if (servers) {
        const QString serverId = servers->activeServerId();
        members = servers->members(serverId);
        roles = servers->roles(serverId);
    }
    const auto text = [localizer](const char* key, const char* fallback) {
        return localizer ? localizer->translate(QString::fromLatin1(key)) : QString::fromLatin1(fallback);
    };
    return messagetext::MentionLabels::from(members, roles, text("mentions.labelFallback", "mention"),
                                            text("mentions.roleFallback", "role"));
}

messagetext::MentionLabels MentionEditor::labels() const
{
    return activeServerMentionLabels(m_sources.servers, m_sources.localizer);
}

void MentionEditor::edit(const QString& value, int caret)
{
    // A box that reports back the state it was just given ends here, which stops a loop of change
    // signals and leaves a closed list closed.
    if (value == m_text.value && caret == m_text.caret)
        return;
    const bool textChanged = value != m_text.value;
    // Spans are carried by comparing the old text with the new one, so this has to run before
    // `m_text.value` is overwritten.
    m_text.mentions = messagetext::carrySpans(m_text.value, value, m_text.mentions);
    m_text.value = value;
    // The caret is kept within the text, whatever the box reports: 9 in a text of 5 characters
    // becomes 5.
    m_text.caret = std::clamp(caret, 0, int(value.size()));
    m_closed = false;
    emit changed();
    if (textChanged)
        emit edited();
    recomputeSuggestions();
}

void MentionEditor::setCaret(int caret)
{
    // Moving the caret can enter or leave a mention query, so suggestions are rebuilt even though
    // the text is the same. `m_closed` is not touched: a list the user closed stays closed.
    caret = std::clamp(caret, 0, int(m_text.value.size()));
    if (caret == m_text.caret)
        return;
    m_text.caret = caret;
    emit changed();
    recomputeSuggestions();
}

void MentionEditor::setContent(const QString& content)
{
    setEditorText(messagetext::decode(content, labels()));
}

void MentionEditor::setEditorText(const messagetext::EditorText& text)
{
    // Reopening comes before the comparison: even an identical text may have to show suggestions
    // again, which is why the rebuild below runs whether or not `changed` was emitted.
    m_closed = false;
    if (!(text == m_text)) {
        m_text = text;
        emit changed();
    }
    recomputeSuggestions();
}

void MentionEditor::clear()
{
    setEditorText({});
}

void MentionEditor::insertAtCaret(const QString& text)
{
    // The old text is kept to tell a real insertion from one that left the text as it was; just
    // the former emits `edited`.
    const QString before = m_text.value;
    m_text = messagetext::insertAtCaret(m_text, text);
    emit changed();
    if (before != m_text.value)
        emit edited();
    recomputeSuggestions();
}

void MentionEditor::recomputeSuggestions()
{
    // `next` stays empty without a query at the caret, after closeSuggestions, or without a server
    // store, and an empty list is what closes the popup.
    QVariantList next;
    const auto query = messagetext::mentionQuery(m_text.value, m_text.caret);
    if (query && !m_closed && m_sources.servers) {
        const QString serverId = m_sources.servers->activeServerId();
        const QList<RoleInfo> roles = m_sources.servers->roles(serverId);
        const auto found = messagetext::mentionSuggestions(query->query, m_sources.servers->members(serverId),
                                                           roles, currentUserId(), locale());
        for (const MemberInfo& member : found.users) {
            // The member's colour is its highest coloured role's; views draw the default without.
            QString color;
            // Starting from the lowest possible value lets a role at position 0 or below still
            // win. With a red role at position 1 and a blue one at 5 the member is blue; on equal
            // positions the role listed first is kept.
            qint64 best = std::numeric_limits<qint64>::min();
            for (const RoleInfo& role : roles) {
                if (member.roleIds.contains(role.id) && role.colorHex && role.position > best) {
                    best = role.position;
                    color = *role.colorHex;
                }
            }
            next.append(QVariantMap{{QStringLiteral("section"), QStringLiteral("users")},
                                    {QStringLiteral("type"), QStringLiteral("user")},
                                    {QStringLiteral("id"), member.userId},
                                    {QStringLiteral("label"), messagetext::memberLabel(member)},
                                    {QStringLiteral("username"), member.username},
                                    {QStringLiteral("avatarUrl"), member.avatarUrl.value_or(QString())},
                                    {QStringLiteral("status"), member.status},
                                    {QStringLiteral("color"), color}});
        }
        // Roles follow the users in the same flat list, so one index covers both sections: with
        // two users and one role, index 2 is the role.
        for (const RoleInfo& role : found.roles)
            next.append(QVariantMap{{QStringLiteral("section"), QStringLiteral("roles")},
                                    {QStringLiteral("type"), QStringLiteral("role")},
                                    {QStringLiteral("id"), role.id},
                                    {QStringLiteral("label"), role.name},
                                    {QStringLiteral("color"), role.colorHex.value_or(kNeutralRoleColor)}});
    }
    // An unchanged list keeps its highlight, so a rebuild that finds the same entries doesn't
    // throw the user back to the first one. The lower bound of 1 lets index 0 count as valid for
    // an empty list.
    if (next == m_suggestions && m_activeIndex < std::max<qsizetype>(next.size(), 1))
        return;
    m_suggestions = next;
    m_activeIndex = 0;
    emit suggestionsChanged();
}

void MentionEditor::moveHighlight(int delta)
{
    if (m_suggestions.isEmpty())
        return;
    const int size = int(m_suggestions.size());
    // Wraps at both ends. The extra `+ size` is needed because `%` keeps the sign in C++: from
    // index 0 of 3, a delta of -1 gives -1, then 2; from index 2, a delta of 1 gives 0.
    m_activeIndex = ((m_activeIndex + delta) % size + size) % size;
    emit suggestionsChanged();
}

bool MentionEditor::applyHighlighted()
{
    if (m_suggestions.isEmpty())
        return false;
    applySuggestion(m_activeIndex);
    return true;
}

void MentionEditor::applySuggestion(int index)
{
    // The query is read again from the current text and caret, since it tells applyMention which
    // part of the text to replace. Without a query, or with an index outside the list, nothing
    // happens.
    const auto query = messagetext::mentionQuery(m_text.value, m_text.caret);
    if (!query || index < 0 || index >= m_suggestions.size())
        return;
    const QVariantMap entry = m_suggestions.at(index).toMap();
    const QString before = m_text.value;
    m_text = messagetext::applyMention(m_text, *query, entry.value(QStringLiteral("id")).toString(),
                                       entry.value(QStringLiteral("type")).toString(),
                                       entry.value(QStringLiteral("label")).toString());
    emit changed();
    if (before != m_text.value)
        emit edited();
    recomputeSuggestions();
}

void MentionEditor::closeSuggestions()
{
    // With no list showing, the first call still sets `m_closed`, so a caret move into a query
    // opens nothing.
    if (m_closed && m_suggestions.isEmpty())
        return;
    m_closed = true;
    if (!m_suggestions.isEmpty()) {
        m_suggestions.clear();
        m_activeIndex = 0;
        emit suggestionsChanged();
    }
}

} // namespace nivola::client
