#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace nivola::client {

// What every form dialog shares: its services found once the QML component is complete, one
// action at a time with a busy state, the error text shown inside the dialog, and `done` when
// the action succeeded so that the dialog closes.
class DialogViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit DialogViewModel(QObject* parent = nullptr) : QObject(parent) {}

    void classBegin() override {}
    void componentComplete() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString error() const { return m_error; }

signals:
    void changed();
    void done();

protected:
    // Called from componentComplete; tests hand services in directly instead.
    virtual void resolveServices(QQmlEngine* engine) = 0;

    // A failure answers its text for the dialog, or an empty text when the action reported it
    // elsewhere (a toast). Nothing runs while another action is still running. Answers whether
    // the action ran and succeeded.
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;
    QCoro::Task<bool> runAction(Action action);
    // For actions that show their own failure toasts.
    using BoolAction = std::function<QCoro::Task<bool>()>;
    QCoro::Task<bool> runAction(BoolAction action);

    void clearError();

private:
    bool m_busy = false;
    QString m_error;
};

} // namespace nivola::client
