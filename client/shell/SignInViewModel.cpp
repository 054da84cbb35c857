/*
 * Drives a form that either signs in or registers, with m_registering choosing the rules and the
 * request. Setters store the input and announce it; validate() recomputes the errors from the
 * stored fields, and views see them only after a refused submission. Registration also needs the
 * legal catalogue, which switchMode() loads and whose required documents must be accepted in their
 * current version. submitForm() checks the fields, then the agreements, then sends the request and
 * hands the reply to the session. Both coroutines hold a share of m_alive and stop after an await
 * if the object is gone.
 */
#include "SignInViewModel.h"

#include "client/core/EngineServices.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/AuthApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/session/SessionStore.h"

#include <nivola/BuildSettings.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace nivola::client {

namespace {

// Longest text a field keeps, in UTF-16 units; the setters cut the rest. The limits in validate()
// are tighter for some fields and report an error instead of cutting.
constexpr int kMaxFieldLength = 1024;

bool isValidUsername(const QString& name)
{
    // Separators must stand alone between letters or digits: "ann.lee" passes, while "ann..lee",
    // ".ann" and "ann-" do not. Upper case does not match, which is why setUsername() lower-cases
    // first.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]+([._-]?[a-z0-9]+)*$"));
    return pattern.match(name).hasMatch();
}

bool isValidEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

} // namespace

SignInViewModel::SignInViewModel(QObject* parent) : QObject(parent) {}

// Sets the shared flag to false so that a coroutine still waiting for a reply returns without
// touching the destroyed object. The flag outlives the object because each coroutine holds its own
// reference.
SignInViewModel::~SignInViewModel()
{
    *m_alive = false;
}

void SignInViewModel::setServices(ApiClient* api, SessionStore* session, Localizer* localizer)
{
    m_api = api;
    m_session = session;
    m_localizer = localizer;
}

void SignInViewModel::componentComplete()
{
    // The engine is looked up here and not in the constructor, because QML attaches its context to
    // the object only after constructing it.
    QQmlEngine* engine = qmlEngine(this);
    setServices(registeredService<ApiClient>(engine), registeredService<SessionStore>(engine),
                registeredService<Localizer>(engine));
}

QString SignInViewModel::version() const
{
    return QStringLiteral("v") + QString::fromUtf8(build::kVersion);
}

void SignInViewModel::setUsername(const QString& value)
{
    // Cut and lower-cased before the comparison, so typing "Ann" over a stored "ann" counts as no
    // change.
    const QString lowered = value.left(kMaxFieldLength).toLower();
    if (lowered == m_username)
        return;
    m_username = lowered;
    emit fieldsChanged();
    emit validationChanged();
}

void SignInViewModel::setDisplayName(const QString& value)
{
    if (value == m_displayName)
        return;
    m_displayName = value.left(kMaxFieldLength);
    emit fieldsChanged();
    emit validationChanged();
}

void SignInViewModel::setEmail(const QString& value)
{
    if (value == m_email)
        return;
    m_email = value.left(kMaxFieldLength);
    emit fieldsChanged();
    emit validationChanged();
}

void SignInViewModel::setIdentifier(const QString& value)
{
    if (value == m_identifier)
        return;
    m_identifier = value.left(kMaxFieldLength);
    emit fieldsChanged();
    emit validationChanged();
}

void SignInViewModel::setPassword(const QString& value)
{
    if (value == m_password)
        return;
    m_password = value.left(kMaxFieldLength);
    emit fieldsChanged();
    emit validationChanged();
}

QVariantMap SignInViewModel::validate() const
{
    QVariantMap errors;
    const QString required = QStringLiteral("login.validation.required");
    // Each field reports its first failure only, so the order of the tests matters: the user name
    // "a." fails on length before its pattern is looked at. The password rules below apply in both
    // modes.
    if (m_registering) {
        if (m_username.isEmpty())
            errors.insert(QStringLiteral("username"), required);
        else if (m_username.size() < 3 || m_username.size() > 32)
            errors.insert(QStringLiteral("username"), QStringLiteral("login.validation.usernameLength"));
        else if (!isValidUsername(m_username))
            errors.insert(QStringLiteral("username"), QStringLiteral("login.validation.usernamePattern"));
        if (m_displayName.size() > 64)
            errors.insert(QStringLiteral("displayName"),
                          QStringLiteral("login.validation.displayNameLength"));
        if (m_email.trimmed().isEmpty())
            errors.insert(QStringLiteral("email"), required);
        else if (!isValidEmail(m_email.trimmed()))
            errors.insert(QStringLiteral("email"), QStringLiteral("login.validation.email"));
    } else if (m_identifier.trimmed().isEmpty()) {
        errors.insert(QStringLiteral("identifier"), required);
    }
    if (m_password.isEmpty())
        errors.insert(QStringLiteral("password"), required);
    else if (m_password.size() < 8)
        errors.insert(QStringLiteral("password"), QStringLiteral("login.validation.passwordLength"));
    return errors;
}

QVariantMap SignInViewModel::fieldErrors() const
{
    // Computed on each read, so once errors are shown they disappear as the user corrects the
    // fields.
    return m_showFieldErrors ? validate() : QVariantMap();
}

void SignInViewModel::setFormError(const QString& text)
{
    if (text == m_formError)
        return;
    m_formError = text;
    emit stateChanged();
}

void SignInViewModel::switchMode()
{
    m_registering = !m_registering;
    m_formError.clear();
    m_legalError.clear();
    // Opened and accepted documents belong to one registration attempt, so switching away and back
    // asks for acceptance again. The typed fields are kept.
    m_opened.clear();
    m_accepted.clear();
    m_showFieldErrors = false;
    // Carries what was typed for registration over to the sign-in field, the email before the user
    // name, but never over an identifier already entered.
    if (m_identifier.isEmpty())
        m_identifier = !m_email.trimmed().isEmpty() ? m_email.trimmed() : m_username;
    emit modeChanged();
    emit fieldsChanged();
    emit validationChanged();
    emit stateChanged();
    emit legalChanged();
    // Loaded once and kept for later switches. After a failure the list is still empty, so
    // entering registration again retries.
    if (m_registering && m_documents.isEmpty() && !m_legalLoading)
        loadLegalDocuments();
}

QCoro::Task<> SignInViewModel::loadLegalDocuments()
{
    if (!m_api || m_legalLoading)
        co_return;
    // A local copy of the shared pointer, since m_alive itself cannot be read once the object is
    // destroyed.
    const auto alive = m_alive;
    m_legalLoading = true;
    m_legalError.clear();
    emit legalChanged();
    const ApiResult result = co_await legalApi::getCatalog(*m_api);
    if (!*alive)
        co_return;
    m_legalLoading = false;
    // Only a successful reply replaces the list; after a failure the earlier documents stay.
    if (result.ok) {
        m_documents.clear();
        for (const QJsonValue& document :
             result.value.toObject().value(QLatin1StringView("documents")).toArray()) {
            if (document.isObject())
                m_documents.append(document.toObject().toVariantMap());
        }
    } else if (m_localizer) {
        m_legalError =
            m_localizer->describeApiError(result.error, QStringLiteral("login.error.legalUnavailable"));
    }
    emit legalChanged();
}

QList<QVariantMap> SignInViewModel::requiredDocuments() const
{
    QList<QVariantMap> required;
    for (const QVariantMap& document : m_documents) {
        // A document without this field counts as not required, because an invalid QVariant
        // converts to false.
        if (document.value(QStringLiteral("requiredForRegistration")).toBool())
            required.append(document);
    }
    return required;
}

QVariantList SignInViewModel::legalDocuments() const
{
    QVariantList list;
    for (const QVariantMap& document : requiredDocuments())
        list.append(document);
    return list;
}

void SignInViewModel::setAccepted(const QString& slug, bool accepted)
{
    for (const QVariantMap& document : requiredDocuments()) {
        if (document.value(QStringLiteral("slug")).toString() != slug)
            continue;
        // The version is stored along with the slug, so submitForm() can tell an acceptance of
        // version 1 from one of version 2. Slugs outside the required documents are ignored.
        if (accepted)
            m_accepted.insert(slug, document.value(QStringLiteral("version")));
        else
            m_accepted.remove(slug);
        emit legalChanged();
        return;
    }
}

void SignInViewModel::openDocument(const QString& slug)
{
    for (const QVariantMap& document : requiredDocuments()) {
        if (document.value(QStringLiteral("slug")).toString() == slug) {
            m_opened = document;
            emit legalChanged();
            return;
        }
    }
}

void SignInViewModel::closeDocument()
{
    if (m_opened.isEmpty())
        return;
    m_opened.clear();
    emit legalChanged();
}

void SignInViewModel::submit()
{
    // The returned task is dropped, but the coroutine runs on: QCoro does not cancel it when its
    // Task is destroyed.
    submitForm();
}

QCoro::Task<> SignInViewModel::submitForm()
{
    // Keeps a second click from sending the request twice, and makes the later uses of the
    // services possible.
    if (m_submitting || !m_api || !m_session || !m_localizer)
        co_return;
    const auto alive = m_alive;
    setFormError({});

    const QVariantMap errors = validate();
    if (!errors.isEmpty()) {
        m_showFieldErrors = true;
        emit validationChanged();
        // Order in which fields receive focus. The error map cannot supply it, as QVariantMap
        // iterates by key and would put "displayName" before "username".
        static const QStringList order{QStringLiteral("username"), QStringLiteral("displayName"),
                                       QStringLiteral("email"), QStringLiteral("identifier"),
                                       QStringLiteral("password")};
        for (const QString& field : order) {
            if (errors.contains(field)) {
                emit focusField(field);
                break;
            }
        }
        co_return;
    }

    QJsonArray accepted;
    if (m_registering) {
        const auto required = requiredDocuments();
        // Without a loaded list there is nothing to check acceptance against, so an empty one
        // refuses the registration too.
        if (m_legalLoading || required.isEmpty()) {
            setFormError(m_localizer->translate(QStringLiteral("login.error.legalLoadingRetry")));
            co_return;
        }
        for (const QVariantMap& document : required) {
            const QString slug = document.value(QStringLiteral("slug")).toString();
            const QString version = document.value(QStringLiteral("version")).toString();
            // Compared with the version now in the catalogue, so an acceptance of an older one
            // does not count.
            if (m_accepted.value(slug).toString() != version) {
                setFormError(m_localizer->translate(QStringLiteral("login.error.legalAcceptanceRequired")));
                co_return;
            }
            accepted.append(
                QJsonObject{{QStringLiteral("slug"), slug}, {QStringLiteral("version"), version}});
        }
    }

    // Set only after the local checks, so their early returns need not reset it. Nothing is
    // awaited before this point, so no second submission can slip in between.
    m_submitting = true;
    emit stateChanged();
    ApiResult result;
    if (m_registering) {
        authApi::Registration registration{m_username, m_displayName, m_email.trimmed(), m_password,
                                           accepted};
        result = co_await authApi::registerAccount(*m_api, std::move(registration));
    } else {
        result = co_await authApi::login(*m_api, m_identifier.trimmed(), m_password);
    }
    if (!*alive)
        co_return;
    // A successful reply that does not parse as an AuthResponse is handled like a failed one.
    const auto auth = result.ok ? AuthResponse::fromJson(result.value) : std::nullopt;
    if (auth) {
        co_await m_session->setAuth(*auth);
        // Checked again because storing the session is a second await, during which the form may
        // have been destroyed.
        if (!*alive)
            co_return;
        // Nothing of the password stays behind once signed in.
        m_password.clear();
        emit fieldsChanged();
    } else if (!result.error.sessionEnded) {
        // An error marked sessionEnded leaves the form without a message.
        setFormError(m_localizer->describeApiError(result.error, QStringLiteral("login.error.generic")));
    }
    // Reached after success and failure alike, so the form can be submitted again.
    m_submitting = false;
    emit stateChanged();
}

} // namespace nivola::client
