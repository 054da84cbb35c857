/*
 * Keeps the typing text for one key in step with the store and the current language. Store
 * changes, locale changes and a new key all lead to refresh(), which rebuilds the names and the
 * text and signals only a real difference.
 */
#include "TypingLine.h"

#include "client/core/i18n/Localizer.h"
#include "client/core/stores/HubStatusStore.h"

namespace nivola::client {

TypingLine::TypingLine(HubStatusStore& store, Localizer& localizer, QObject* parent)
    : QObject(parent), m_store(store), m_localizer(localizer)
{
    connect(&m_store, &HubStatusStore::typingChanged, this, [this](const QString& key) {
        if (key == m_key)
            refresh();
    });
    connect(&m_localizer, &Localizer::localeChanged, this, &TypingLine::refresh);
}

void TypingLine::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    // Directly connected handlers still see the previous key's text here; changed() follows if it
    // differs.
    emit keyChanged();
    refresh();
}

QString TypingLine::describe(const QStringList& names, const Localizer& localizer)
{
    switch (names.size()) {
    case 0:
        return {};
    case 1:
        return localizer.translate(QStringLiteral("typing.one"), {{QStringLiteral("name"), names.at(0)}});
    case 2:
        return localizer.translate(QStringLiteral("typing.two"), {{QStringLiteral("first"), names.at(0)},
                                                                  {QStringLiteral("second"), names.at(1)}});
    default:
        return localizer.translate(QStringLiteral("typing.many"),
                                   {{QStringLiteral("count"), int(names.size())}});
    }
}

void TypingLine::refresh()
{
    QStringList names;
    // A display name of nothing but spaces falls back to the username.
    for (const TypingEntry& entry : m_store.typing(m_key))
        names.append(entry.displayName.trimmed().isEmpty() ? entry.username : entry.displayName);
    const QString text = describe(names, m_localizer);
    // Both are compared: a new language can alter the text alone, and swapping one of three
    // typists alters only the names.
    if (names == m_names && text == m_text)
        return;
    m_names = names;
    m_text = text;
    emit changed();
}

} // namespace nivola::client
