#include "MemberPicker.h"

#include "ConversationCentre.h"
#include "ConversationService.h"
#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"

#include <QCollator>
#include <QLocale>

namespace nivola::client {

namespace {

QString field(const QJsonObject& contact, const char* key)
{
    return contact.value(QLatin1StringView(key)).toString();
}

} // namespace

MemberPicker::MemberPicker(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(dependencies)
{
    connect(&m_deps.localizer, &Localizer::localeChanged, this, [this] {
        emit openChanged();
        emit stateChanged();
    });
}

MemberPicker::~MemberPicker()
{
    *m_alive = false;
}

MemberPicker* MemberPicker::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<MemberPicker>(engine);
}

void MemberPicker::begin(const QString& purpose, QList<QJsonObject> contacts, const QString& name)
{
    QCollator collator(QLocale(m_deps.localizer.locale() == QLatin1String("tr") ? QStringLiteral("tr_TR")
                                                                                : QStringLiteral("en_US")));
    std::stable_sort(contacts.begin(), contacts.end(),
                     [&collator](const QJsonObject& a, const QJsonObject& b) {
                         return collator.compare(field(a, "displayName"), field(b, "displayName")) < 0;
                     });
    m_purpose = purpose;
    m_contacts = std::move(contacts);
    m_name = name.left(kMaxNameLength);
    m_selected.clear();
    m_submitting = false;
    m_open = true;
    emit openChanged();
    emit stateChanged();
}

void MemberPicker::openForCreate()
{
    m_conversationId.clear();
    begin(QStringLiteral("create"), m_deps.centre.contacts(), {});
}

void MemberPicker::openForConversation()
{
    if (!m_deps.centre.canAddMembers())
        return;
    m_conversationId = m_deps.centre.conversationId();
    begin(m_deps.centre.isGroup() ? QStringLiteral("add") : QStringLiteral("upgrade"),
          m_deps.centre.candidates(), m_deps.centre.groupName());
}

QString MemberPicker::title() const
{
    if (m_purpose == QLatin1String("upgrade"))
        return m_deps.localizer.translate(
            QStringLiteral("social.conversationCenter.modal.directToGroupTitle"));
    if (m_purpose == QLatin1String("add"))
        return m_deps.localizer.translate(
            QStringLiteral("social.conversationCenter.modal.groupAddMembersTitle"));
    return m_deps.localizer.translate(QStringLiteral("app.page.groupModal.title"));
}

QString MemberPicker::description() const
{
    if (m_purpose == QLatin1String("upgrade"))
        return m_deps.localizer.translate(
            QStringLiteral("social.conversationCenter.modal.directToGroupDescription"));
    if (m_purpose == QLatin1String("add"))
        return m_deps.localizer.translate(
            QStringLiteral("social.conversationCenter.modal.groupAddMembersDescription"));
    return m_deps.localizer.translate(QStringLiteral("social.memberPicker.createDescription"));
}

QString MemberPicker::confirmLabel() const
{
    if (m_submitting)
        return m_deps.localizer.translate(QStringLiteral("common.saving"));
    return m_deps.localizer.translate(m_purpose == QLatin1String("add")
                                          ? QStringLiteral("social.conversationCenter.modal.addMembers")
                                          : QStringLiteral("social.conversationCenter.modal.createGroup"));
}

void MemberPicker::setName(const QString& name)
{
    const QString limited = name.left(kMaxNameLength);
    if (limited == m_name)
        return;
    m_name = limited;
    emit stateChanged();
}

QVariantList MemberPicker::contacts() const
{
    QVariantList list;
    for (const QJsonObject& contact : m_contacts) {
        const QString name = field(contact, "displayName");
        list.append(QVariantMap{{QStringLiteral("userId"), field(contact, "userId")},
                                {QStringLiteral("displayName"), name},
                                {QStringLiteral("username"), field(contact, "username")},
                                {QStringLiteral("avatarUrl"), field(contact, "avatarUrl")},
                                {QStringLiteral("sharedServerLabel"), field(contact, "sharedServerLabel")},
                                {QStringLiteral("initial"), name.left(1).toUpper()},
                                {QStringLiteral("selected"), m_selected.contains(field(contact, "userId"))}});
    }
    return list;
}

QString MemberPicker::countText() const
{
    return m_deps.localizer.translate(QStringLiteral("social.memberPicker.selectedCount"),
                                      {{QStringLiteral("count"), m_selected.size()}});
}

void MemberPicker::toggle(const QString& userId)
{
    if (m_submitting || userId.isEmpty())
        return;
    if (!m_selected.removeOne(userId))
        m_selected.append(userId);
    emit stateChanged();
}

void MemberPicker::close()
{
    if (!m_open || m_submitting)
        return;
    m_open = false;
    m_selected.clear();
    emit openChanged();
    emit stateChanged();
}

QCoro::Task<bool> MemberPicker::submit()
{
    if (!canSubmit())
        co_return false;
    const auto alive = m_alive;
    m_submitting = true;
    emit stateChanged();
    const QStringList ids = m_selected;
    const QString name = m_name.trimmed();
    std::optional<ConversationSummary> answer;
    if (m_purpose == QLatin1String("create"))
        answer = co_await m_deps.service.createGroup(ids, name);
    else
        answer = co_await m_deps.service.addMembers(m_conversationId, ids, name);
    if (!*alive)
        co_return false;
    m_submitting = false;
    emit stateChanged();
    // A failure has its toast and leaves the dialog open.
    if (answer)
        close();
    co_return answer.has_value();
}

} // namespace nivola::client
