/*
 * Gives dialogs one way to run a request: runAction holds the busy flag, clears the old error,
 * waits, then publishes the result. Services are resolved once QML has completed the component.
 */
#include "DialogViewModel.h"

#include <QPointer>

namespace nivola::client {

void DialogViewModel::componentComplete()
{
    if (QQmlEngine* engine = qmlEngine(this))
        resolveServices(engine);
}

void DialogViewModel::clearError()
{
    if (m_error.isEmpty())
        return;
    m_error.clear();
    emit changed();
}

QCoro::Task<bool> DialogViewModel::runAction(Action action)
{
    // A second call during a running action, such as a double click, returns false without
    // starting anything.
    if (m_busy)
        co_return false;
    QPointer<DialogViewModel> self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    const std::optional<QString> failure = co_await action();
    // The dialog may have been closed and destroyed while the request ran.
    if (!self)
        co_return false;
    m_busy = false;
    m_error = failure.value_or(QString());
    emit changed();
    if (!failure)
        emit done();
    co_return !failure;
}

QCoro::Task<bool> DialogViewModel::runAction(BoolAction action)
{
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const Action reported = [action = std::move(action)]() -> QCoro::Task<std::optional<QString>> {
        const bool succeeded = co_await action();
        // An empty text still counts as a failure: done is not emitted and the result is false,
        // but the dialog has no error to show.
        co_return succeeded ? std::nullopt : std::optional<QString>(QString());
    };
    co_return co_await runAction(reported);
}

} // namespace nivola::client
