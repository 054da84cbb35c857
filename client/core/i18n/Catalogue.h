#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace nivola::client {

// The English and Turkish dictionaries (i18n/en.json, i18n/tr.json) and the lookup over them.
// Turkish holds every key and is the fallback; a key found nowhere is returned as it is.
class Catalogue
{
public:
    // A computed entry: its text depends on which parameters are given. It receives the locale's
    // plain text of the key (with placeholders) and the parameters.
    using Computed = std::function<QString(const QString& plainText, const QVariantMap& parameters)>;

    [[nodiscard]] static const Catalogue& instance();

    [[nodiscard]] QString lookup(const QString& locale, const QString& key,
                                 const QVariantMap& parameters = {}) const;
    [[nodiscard]] bool contains(const QString& locale, const QString& key) const;
    [[nodiscard]] QStringList keys(const QString& locale) const;

    // Replaces every {name} with the parameter of that name as text, or with nothing; a text
    // parameter goes in as an isolated run (bidi::isolated).
    [[nodiscard]] static QString fill(const QString& text, const QVariantMap& parameters);

    // "en" when the preference is "en", or "system" with a system language starting with "en";
    // "tr" for every other case.
    [[nodiscard]] static QString resolveLocale(const QString& preference, const QString& systemLanguageTag);

private:
    Catalogue();

    QHash<QString, QHash<QString, QString>> m_dictionaries;
    QHash<QString, Computed> m_computed;
};

} // namespace nivola::client
