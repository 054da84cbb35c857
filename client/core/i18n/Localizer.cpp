/*
 * Holds the current language and gives QML script functions that look texts up and format times in
 * it. A changed setting, a locale change of the application and an explicitly set system language
 * all end in resolve(), which signals only a real change. That signal makes QML read the function
 * properties again; the functions themselves are made once and read the language at each call.
 */
#include "Localizer.h"

#include "Catalogue.h"
#include "ErrorText.h"
#include "Formatting.h"

#include "client/core/EngineServices.h"
#include "client/core/stores/SettingsStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

namespace nivola::client {

namespace {
QString systemLanguageTag()
{
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QLocale::system().bcp47Name() : languages.first();
}
} // namespace

Localizer::Localizer(QObject* parent) : Localizer(nullptr, parent) {}

Localizer::Localizer(SettingsStore* settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_systemLanguage(systemLanguageTag())
{
    if (m_settings)
        connect(m_settings, &SettingsStore::changed, this, &Localizer::resolve);
    // Without an application object no filter is installed, and the system language then changes
    // only through setSystemLanguage().
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // The locale is still empty here, so this first call always sets one.
    resolve();
}

Localizer* Localizer::create(QQmlEngine* engine, QJSEngine*)
{
    auto* localizer = engineService<Localizer>(engine);
    // Kept so that the script functions are created in the engine that runs the QML.
    localizer->m_engine = engine;
    return localizer;
}

QString Localizer::translate(const QString& key, const QVariantMap& parameters) const
{
    return Catalogue::instance().lookup(m_locale, key, parameters);
}

QString Localizer::describeApiError(const ApiError& error, const QString& fallbackKey,
                                    const QVariantMap& parameters) const
{
    return client::describeApiError(m_locale, error, fallbackKey, parameters);
}

void Localizer::setSystemLanguage(const QString& tag)
{
    m_systemLanguage = tag;
    resolve();
}

bool Localizer::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object also sees the events of other objects, so the check on
    // `watched` limits this to the application's own event.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
        m_systemLanguage = systemLanguageTag();
        resolve();
    }
    return QObject::eventFilter(watched, event);
}

void Localizer::resolve()
{
    // The QPointer turns null once the store is destroyed, and the preference then counts as
    // "system".
    const QString preference = m_settings ? m_settings->localePreference() : QStringLiteral("system");
    const QString locale = Catalogue::resolveLocale(preference, m_systemLanguage);
    // Stopping here spares QML from evaluating its bindings again when the outcome is the same.
    if (locale == m_locale)
        return;
    m_locale = locale;
    emit localeChanged();
}

QString Localizer::formatTime(const QString& isoTime) const
{
    return formatting::time(isoTime, m_locale);
}

QString Localizer::formatDate(const QString& isoTime) const
{
    return formatting::date(isoTime, m_locale);
}

QString Localizer::formatDateTime(const QString& isoTime) const
{
    return formatting::dateTime(isoTime, m_locale);
}

QJSEngine* Localizer::scriptEngine()
{
    return m_engine ? m_engine : qjsEngine(this);
}

QJSValue Localizer::function(const QString& method)
{
    // A new slot holds an undefined QJSValue, which marks the function as not made yet. Without an
    // engine it stays undefined and a later read tries again.
    QJSValue& made = m_functions[method];
    QJSEngine* engine = scriptEngine();
    if (made.isUndefined() && engine) {
        // For "formatTime" the inner function calls i18n.formatTime(value || ""), so an undefined
        // or null value from a binding arrives as an empty text.
        const QJSValue factory = engine->evaluate(
            QStringLiteral("(function(i18n) { return function(value) { return i18n.%1(value || \"\"); }; })")
                .arg(method));
        made = factory.call({engine->newQObject(this)});
    }
    return made;
}

QJSValue Localizer::t()
{
    QJSEngine* engine = scriptEngine();
    if (m_t.isUndefined() && engine) {
        const QJSValue factory =
            engine->evaluate(QStringLiteral("(function(i18n) { return function(key, parameters) { return "
                                            "i18n.translate(key, parameters || {}); }; })"));
        // The factory closes over this object's wrapper, so the script needs no global name.
        // `parameters || {}` allows a call with the key alone.
        m_t = factory.call({engine->newQObject(this)});
    }
    return m_t;
}

} // namespace nivola::client
