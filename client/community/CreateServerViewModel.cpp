/*
 * Runs the create and join forms of one dialog through a single coroutine. The setters store input
 * and emit changed so that QML rereads canCreate and canJoin; run() checks the matching one,
 * passes the ServerService call to runAction() and clears both forms on success.
 */
#include "CreateServerViewModel.h"

#include "ServerService.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

CreateServerViewModel::CreateServerViewModel(QObject* parent) : DialogViewModel(parent) {}

void CreateServerViewModel::resolveServices(QQmlEngine* engine)
{
    // A service set beforehand through setService() is kept.
    if (!m_service)
        m_service = registeredService<ServerService>(engine);
}

void CreateServerViewModel::setName(const QString& name)
{
    const QString limited = name.left(kMaxNameLength);
    if (limited == m_name)
        return;
    m_name = limited;
    emit changed();
}

void CreateServerViewModel::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit changed();
}

void CreateServerViewModel::reset()
{
    m_name.clear();
    m_code.clear();
    clearError();
    emit changed();
}

QCoro::Task<> CreateServerViewModel::run(bool creating)
{
    if (!m_service || (creating ? !canCreate() : !canJoin()))
        co_return;
    // Copies are taken before suspending, so edits made during the request do not alter it.
    QPointer<ServerService> service = m_service;
    const QString name = m_name;
    const QString code = m_code;
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const Action work = [=]() -> QCoro::Task<std::optional<QString>> {
        if (creating)
            co_return co_await service->createServer(name);
        co_return co_await service->joinByInvite(code);
    };
    // On failure both fields keep what was typed.
    const bool succeeded = co_await runAction(work);
    // The dialog has closed: the next opening starts empty.
    if (succeeded)
        reset();
}

} // namespace nivola::client
