#include "CreateServerViewModel.h"

#include "ServerService.h"

#include "client/core/EngineServices.h"

namespace nivola::client {

CreateServerViewModel::CreateServerViewModel(QObject* parent) : QObject(parent) {}

void CreateServerViewModel::componentComplete()
{
    if (!m_service)
        m_service = registeredService<ServerService>(qmlEngine(this));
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
    m_error.clear();
    emit changed();
}

QCoro::Task<> CreateServerViewModel::run(bool creating)
{
    if (!m_service || (creating ? !canCreate() : !canJoin()))
        co_return;
    QPointer<CreateServerViewModel> self(this);
    m_busy = true;
    m_error.clear();
    emit changed();
    std::optional<QString> failure;
    if (creating)
        failure = co_await m_service->createServer(m_name);
    else
        failure = co_await m_service->joinByInvite(m_code);
    if (!self)
        co_return;
    m_busy = false;
    m_error = failure.value_or(QString());
    emit changed();
    if (!failure) {
        reset();
        emit done();
    }
}

} // namespace nivola::client
