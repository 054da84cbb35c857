#pragma once

#include "MessageText.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace nivola::client {

class Localizer;
class ServerStore;
class SessionStore;

// The text behind a mention-aware text box (the composer's and the edit box's): the visible
// text with its mention spans, the caret, the mention suggestions of the active server and
// their keyboard highlight. The box reports every change with `edit`; `encodedValue` is what
// is sent.
class MentionEditor : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int caret READ caret NOTIFY changed)
    Q_PROPERTY(QString encodedValue READ encodedValue NOTIFY changed)
    // [{id, type, label, start, end}]
    Q_PROPERTY(QVariantList mentions READ mentionList NOTIFY changed)
    // Users first, then roles: [{section: "users"|"roles", type, id, label, username, avatarUrl,
    // status, color}]
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY suggestionsChanged)
    Q_PROPERTY(bool suggestionsOpen READ suggestionsOpen NOTIFY suggestionsChanged)
public:
    struct Sources
    {
        ServerStore* servers = nullptr;
        SessionStore* session = nullptr;
        Localizer* localizer = nullptr;
    };

    explicit MentionEditor(Sources sources, QObject* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text.value; }
    [[nodiscard]] int caret() const { return m_text.caret; }
    [[nodiscard]] QString encodedValue() const { return messagetext::encode(m_text.value, m_text.mentions); }
    [[nodiscard]] const messagetext::EditorText& editorText() const { return m_text; }
    [[nodiscard]] QVariantList mentionList() const;
    [[nodiscard]] QVariantList suggestions() const { return m_suggestions; }
    [[nodiscard]] int activeIndex() const { return m_activeIndex; }
    [[nodiscard]] bool suggestionsOpen() const { return !m_suggestions.isEmpty(); }

    // The text box changed (typing, deleting, pasting): spans are carried over.
    Q_INVOKABLE void edit(const QString& value, int caret);
    Q_INVOKABLE void setCaret(int caret);
    // Replaces everything, decoding tokens into spans (a message to edit, a failed send).
    Q_INVOKABLE void setContent(const QString& content);
    void setEditorText(const messagetext::EditorText& text);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void insertAtCaret(const QString& text);

    Q_INVOKABLE void moveHighlight(int delta);
    // False when no list is open.
    Q_INVOKABLE bool applyHighlighted();
    Q_INVOKABLE void applySuggestion(int index);
    Q_INVOKABLE void closeSuggestions();

    [[nodiscard]] messagetext::MentionLabels labels() const;
    [[nodiscard]] QString locale() const;
    [[nodiscard]] QString currentUserId() const;

signals:
    void changed();
    // Only for changes the user made in the box, not for programmatic replacements.
    void edited();
    void suggestionsChanged();

private:
    void recomputeSuggestions();

    Sources m_sources;
    messagetext::EditorText m_text;
    QVariantList m_suggestions;
    int m_activeIndex = 0;
    bool m_closed = false; // Escape closes the list until the next change
};

// The active server's members and roles as mention labels, with the texts for ids nobody knows.
[[nodiscard]] messagetext::MentionLabels activeServerMentionLabels(const ServerStore* servers,
                                                                   const Localizer* localizer);

} // namespace nivola::client
