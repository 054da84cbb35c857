#include "GroupRename.h"

#include "ConversationCentre.h"
#include "ConversationService.h"
#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"

namespace nivola::client {

GroupRename::GroupRename(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(dependencies)
{
    connect(&m_deps.localizer, &Localizer::localeChanged, this, &GroupRename::stateChanged);
}

GroupRename::~GroupRename()
{
    *m_alive = false;
}

GroupRename* GroupRename::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<GroupRename>(engine);
}

void GroupRename::setName(const QString& name)
{
    const QString limited = name.left(kMaxNameLength);
    if (limited == m_name)
        return;
    m_name = limited;
    emit stateChanged();
}

QString GroupRename::confirmLabel() const
{
    return m_deps.localizer.translate(m_submitting
                                          ? QStringLiteral("common.saving")
                                          : QStringLiteral("social.conversationCenter.modal.updateName"));
}

void GroupRename::openForShown()
{
    if (!m_deps.centre.canRename())
        return;
    m_conversationId = m_deps.centre.conversationId();
    m_name = m_deps.centre.groupName();
    m_submitting = false;
    m_open = true;
    emit stateChanged();
}

void GroupRename::close()
{
    if (!m_open || m_submitting)
        return;
    m_open = false;
    emit stateChanged();
}

QCoro::Task<bool> GroupRename::submit()
{
    if (!canSubmit())
        co_return false;
    const auto alive = m_alive;
    m_submitting = true;
    emit stateChanged();
    const auto renamed = co_await m_deps.service.renameGroup(m_conversationId, m_name.trimmed());
    if (!*alive)
        co_return false;
    m_submitting = false;
    emit stateChanged();
    if (renamed)
        close();
    co_return renamed.has_value();
}

} // namespace nivola::client
