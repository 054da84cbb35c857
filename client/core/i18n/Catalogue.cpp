/*
 * Loads the two dictionaries from the Qt resources once and answers every text lookup from them. A
 * lookup tries the asked language, then the fallback, and passes the text it found either to the
 * key's computed entry or straight to the placeholder filling. Nothing changes after construction,
 * which is why the lookups can work with pointers into the dictionaries.
 */
#include "Catalogue.h"

#include "BidiText.h"
#include "ComputedEntries.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcI18n, "i18n")

namespace {

const QString kFallbackLocale = QStringLiteral("tr");

QHash<QString, QString> loadDictionary(const QString& locale)
{
    QHash<QString, QString> dictionary;
    QFile file(QStringLiteral(":/nivola/i18n/%1.json").arg(locale));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcI18n) << "missing dictionary" << locale;
        return dictionary;
    }
    // Text that is not valid JSON gives an empty object, so the dictionary stays empty without a
    // warning. A value that is not a string is stored as an empty text and still counts as found.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        dictionary.insert(it.key(), it.value().toString());
    return dictionary;
}

QString parameterText(const QVariant& value)
{
    // A whole double is printed through qint64, so 1000000.0 becomes 1000000 with no exponent or
    // decimal part.
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number)))
            return QString::number(static_cast<qint64>(number));
    }
    // Texts are names and other words that may come from other people: their direction stays
    // inside their own run, however they are written.
    if (value.typeId() == QMetaType::QString)
        return bidi::isolated(value.toString());
    return value.toString();
}

} // namespace

const Catalogue& Catalogue::instance()
{
    static const Catalogue catalogue;
    return catalogue;
}

Catalogue::Catalogue() : m_computed(computedEntries())
{
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("tr")})
        m_dictionaries.insert(locale, loadDictionary(locale));
}

QString Catalogue::fill(const QString& text, const QVariantMap& parameters)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    if (!text.contains(QLatin1Char('{')))
        return text;
    QString result;
    qsizetype last = 0;
    // Only the source text is scanned, so braces inside a parameter stay literal. In "Hi {name}!"
    // the match spans 3 to 9: "Hi " is copied, the parameter follows, and the tail starts at 9.
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += parameterText(parameters.value(match.captured(1)));
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

QString Catalogue::lookup(const QString& locale, const QString& key, const QVariantMap& parameters) const
{
    // A pointer tells a missing key (null) from an entry whose text is empty; only the first goes
    // on to the fallback.
    const auto find = [this, &key](const QString& language) -> const QString* {
        const auto dictionary = m_dictionaries.constFind(language);
        if (dictionary == m_dictionaries.cend())
            return nullptr;
        const auto entry = dictionary->constFind(key);
        return entry == dictionary->cend() ? nullptr : &*entry;
    };
    const QString* text = find(locale);
    if (!text)
        text = find(kFallbackLocale);
    if (!text)
        return key;
    const auto computed = m_computed.constFind(key);
    if (computed != m_computed.cend())
        return (*computed)(*text, parameters);
    return fill(*text, parameters);
}

// Looks in the given language alone, so a key can be absent here and still have a text in
// lookup().
bool Catalogue::contains(const QString& locale, const QString& key) const
{
    return m_dictionaries.value(locale).contains(key);
}

QStringList Catalogue::keys(const QString& locale) const
{
    return m_dictionaries.value(locale).keys();
}

QString Catalogue::resolveLocale(const QString& preference, const QString& systemLanguageTag)
{
    if (preference == QLatin1String("en") || preference == QLatin1String("tr"))
        return preference;
    // Reached for any preference other than the two codes. The tag is matched by prefix: "en-GB"
    // gives "en", "de-DE" gives "tr".
    return systemLanguageTag.trimmed().toLower().startsWith(QLatin1String("en")) ? QStringLiteral("en")
                                                                                 : QStringLiteral("tr");
}

} // namespace nivola::client
