/*
 * Gives the settings dialog a QML element whose properties share the single `changed` signal, so
 * bindings read them again whenever the loading state, the rows or a revoke changes. It loads by
 * itself through the parser-status hooks; a caller outside QML passes the services to
 * `setServices` and then calls `open`.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace nivola::client {

class ApiClient;
class CredentialStore;
class Localizer;
class ToastStore;

// The account's active sessions, with revoking one or all others. Part of the settings dialog.
class ActiveSessionsViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Rows: id, device, address, lastSeen (formatted, may be empty), isCurrent.
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString revokingId READ revokingId NOTIFY changed)
    Q_PROPERTY(bool revokingOthers READ revokingOthers NOTIFY changed)
    Q_PROPERTY(bool canRevokeOthers READ canRevokeOthers NOTIFY changed)
public:
    explicit ActiveSessionsViewModel(QObject* parent = nullptr);
    ~ActiveSessionsViewModel() override;

    void setServices(ApiClient* api, CredentialStore* credentials, ToastStore* toasts, Localizer* localizer);

    [[nodiscard]] QVariantList sessions() const;
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString revokingId() const { return m_revokingId; }
    [[nodiscard]] bool revokingOthers() const { return m_revokingOthers; }
    // A single row leaves no other session to revoke: with 1 row this is false, with 2 it is true
    // unless such a revoke is running.
    [[nodiscard]] bool canRevokeOthers() const { return !m_revokingOthers && m_rows.size() > 1; }

    // Reads the stored refresh token once, then the list.
    QCoro::Task<> open();
    QCoro::Task<> reload();
    QCoro::Task<> revokeSession(QString id);
    QCoro::Task<> revokeOthers();
    // QML gets a plain void call; the dropped task runs on and reports through `changed` and
    // toasts.
    Q_INVOKABLE void revoke(const QString& id) { revokeSession(id); }
    Q_INVOKABLE void signOutOthers() { revokeOthers(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    // The services are not owned; a QPointer turns null when its service is destroyed.
    QPointer<ApiClient> m_api;
    QPointer<CredentialStore> m_credentials;
    QPointer<ToastStore> m_toasts;
    QPointer<Localizer> m_localizer;
    // Empty until `open` has read it; passed on as it is when listing the sessions and when
    // revoking the others.
    std::optional<QString> m_refreshToken;
    QList<QVariantMap> m_rows;
    bool m_loading = false;
    QString m_error;
    QString m_revokingId;
    bool m_revokingOthers = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
