/*
 * Holds the name and invite code typed into one dialog and starts the matching request. create()
 * and join() share run(), which goes ahead only if canCreate() or canJoin() holds; both need
 * busy() to be false.
 */
#pragma once

#include "client/core/DialogViewModel.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ServerService;

// The create/join dialog: its two forms, the busy state and the error shown in the dialog.
class CreateServerViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY changed)
public:
    static constexpr int kMaxNameLength = 100;

    explicit CreateServerViewModel(QObject* parent = nullptr);

    void setService(ServerService* service) { m_service = service; }

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString& code);
    // Text of blanks alone does not count, but run() sends the text untrimmed.
    [[nodiscard]] bool canCreate() const { return !busy() && !m_name.trimmed().isEmpty(); }
    [[nodiscard]] bool canJoin() const { return !busy() && !m_code.trimmed().isEmpty(); }

    // QCoro tasks start at once and continue after the returned Task is dropped, so the caller
    // does not wait.
    Q_INVOKABLE void create() { run(true); }
    Q_INVOKABLE void join() { run(false); }
    Q_INVOKABLE void reset();

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    QCoro::Task<> run(bool creating);

    QPointer<ServerService> m_service;
    QString m_name;
    QString m_code;
};

} // namespace nivola::client
