#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ApiClient;
class Localizer;
class SessionStore;

// The sign-in and registration form: field values and their rules, the agreements to accept,
// and the submission. Views bind to it; it reaches the client's services through its engine.
class SignInViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool registering READ registering NOTIFY modeChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY fieldsChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY fieldsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    // Catalogue keys of the field errors, shown once a submission was attempted.
    Q_PROPERTY(QVariantMap fieldErrors READ fieldErrors NOTIFY validationChanged)
    Q_PROPERTY(QString formError READ formError NOTIFY stateChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
    Q_PROPERTY(QVariantList legalDocuments READ legalDocuments NOTIFY legalChanged)
    Q_PROPERTY(bool legalLoading READ legalLoading NOTIFY legalChanged)
    Q_PROPERTY(QString legalError READ legalError NOTIFY legalChanged)
    Q_PROPERTY(QVariantMap acceptedVersions READ acceptedVersions NOTIFY legalChanged)
    Q_PROPERTY(QVariantMap openedDocument READ openedDocument NOTIFY legalChanged)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    explicit SignInViewModel(QObject* parent = nullptr);
    ~SignInViewModel() override;

    // For tests and for views that are not created by QML.
    void setServices(ApiClient* api, SessionStore* session, Localizer* localizer);

    [[nodiscard]] QString mode() const
    {
        return m_registering ? QStringLiteral("register") : QStringLiteral("login");
    }
    [[nodiscard]] bool registering() const { return m_registering; }
    [[nodiscard]] QString username() const { return m_username; }
    [[nodiscard]] QString displayName() const { return m_displayName; }
    [[nodiscard]] QString email() const { return m_email; }
    [[nodiscard]] QString identifier() const { return m_identifier; }
    [[nodiscard]] QString password() const { return m_password; }
    [[nodiscard]] QVariantMap fieldErrors() const;
    [[nodiscard]] QString formError() const { return m_formError; }
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] QVariantList legalDocuments() const;
    [[nodiscard]] bool legalLoading() const { return m_legalLoading; }
    [[nodiscard]] QString legalError() const { return m_legalError; }
    [[nodiscard]] QVariantMap acceptedVersions() const { return m_accepted; }
    [[nodiscard]] QVariantMap openedDocument() const { return m_opened; }
    [[nodiscard]] QString version() const;

    // Every keystroke of the user name is lower-cased.
    void setUsername(const QString& value);
    void setDisplayName(const QString& value);
    void setEmail(const QString& value);
    void setIdentifier(const QString& value);
    void setPassword(const QString& value);

    // The field rules of the current mode: field name → catalogue key of its first broken rule.
    [[nodiscard]] QVariantMap validate() const;

    Q_INVOKABLE void switchMode();
    Q_INVOKABLE void setAccepted(const QString& slug, bool accepted);
    Q_INVOKABLE void openDocument(const QString& slug);
    Q_INVOKABLE void closeDocument();
    Q_INVOKABLE void submit();
    // The submission itself, awaitable for tests.
    QCoro::Task<> submitForm();
    QCoro::Task<> loadLegalDocuments();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void modeChanged();
    void fieldsChanged();
    void validationChanged();
    void stateChanged();
    void legalChanged();
    // The view moves keyboard focus to this field after a refused submission.
    void focusField(const QString& field);

private:
    [[nodiscard]] QList<QVariantMap> requiredDocuments() const;
    void setFormError(const QString& text);

    QPointer<ApiClient> m_api;
    QPointer<SessionStore> m_session;
    QPointer<Localizer> m_localizer;

    bool m_registering = false;
    QString m_username;
    QString m_displayName;
    QString m_email;
    QString m_identifier;
    QString m_password;
    bool m_showFieldErrors = false;
    QString m_formError;
    bool m_submitting = false;
    QList<QVariantMap> m_documents;
    bool m_legalLoading = false;
    QString m_legalError;
    QVariantMap m_accepted;
    QVariantMap m_opened;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
