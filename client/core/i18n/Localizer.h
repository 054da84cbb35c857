#pragma once

#include "client/core/ApiError.h"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

namespace nivola::client {

class SettingsStore;

// The client's language: resolved from the preference in SettingsStore and the system
// language, and the lookups in it. QML reads it as the singleton `I18n` and writes
// `I18n.t("key", {name: value})`, `I18n.time(iso)`, `I18n.date(iso)` or `I18n.dateTime(iso)`;
// every such binding is re-evaluated when the language changes, so texts and formats on screen
// follow a new language at once.
class Localizer : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(I18n)
    QML_SINGLETON
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(QJSValue t READ t NOTIFY localeChanged)
    Q_PROPERTY(QJSValue time READ time NOTIFY localeChanged)
    Q_PROPERTY(QJSValue date READ date NOTIFY localeChanged)
    Q_PROPERTY(QJSValue dateTime READ dateTime NOTIFY localeChanged)
public:
    explicit Localizer(QObject* parent);
    Localizer(SettingsStore* settings, QObject* parent);
    static Localizer* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString locale() const { return m_locale; }
    Q_INVOKABLE QString translate(const QString& key, const QVariantMap& parameters = {}) const;
    // An ISO 8601 time in the language's format; the text itself when it does not parse.
    Q_INVOKABLE QString formatTime(const QString& isoTime) const;
    Q_INVOKABLE QString formatDate(const QString& isoTime) const;
    Q_INVOKABLE QString formatDateTime(const QString& isoTime) const;
    [[nodiscard]] QString
    describeApiError(const ApiError& error,
                     const QString& fallbackKey = QStringLiteral("errors.common.unexpected"),
                     const QVariantMap& parameters = {}) const;

    // The system language as a BCP 47 tag ("en-GB"); read from the system unless set.
    void setSystemLanguage(const QString& tag);

signals:
    void localeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] QJSValue t();
    [[nodiscard]] QJSValue time() { return function(QStringLiteral("formatTime")); }
    [[nodiscard]] QJSValue date() { return function(QStringLiteral("formatDate")); }
    [[nodiscard]] QJSValue dateTime() { return function(QStringLiteral("formatDateTime")); }
    // A script function of one argument that calls the invokable `method` with it.
    [[nodiscard]] QJSValue function(const QString& method);
    [[nodiscard]] QJSEngine* scriptEngine();
    void resolve();

    QPointer<SettingsStore> m_settings;
    QString m_systemLanguage;
    QString m_locale;
    QJSEngine* m_engine = nullptr;
    QJSValue m_t;
    QHash<QString, QJSValue> m_functions;
};

} // namespace nivola::client
