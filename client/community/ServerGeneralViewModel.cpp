/*
 * Backs a settings form for one server. load() picks the server and copies its name and vanity
 * code into drafts, the setters change those drafts, and the run coroutines send them through the
 * actions object. The summary getters keep no copy and read the record from the store at each
 * call. A single changed signal announces everything, so a store or locale change refreshes all
 * properties at once. The name, the vanity code and the images each have their own busy state, so
 * one can be saved while another is under way.
 */
#include "ServerGeneralViewModel.h"

#include "MemberGrouping.h"
#include "Permissions.h"
#include "ServerSettingsActions.h"

#include "client/core/EngineServices.h"
#include "client/core/i18n/Formatting.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/stores/ServerStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nivola::client {

ServerGeneralViewModel::ServerGeneralViewModel(QObject* parent) : DialogViewModel(parent) {}

void ServerGeneralViewModel::resolveServices(QQmlEngine* engine)
{
    // Services set by hand beforehand are kept, and the engine is asked only when there is no
    // actions object yet.
    if (!m_actions)
        setServices(registeredService<ServerSettingsActions>(engine), registeredService<ServerStore>(engine),
                    registeredService<Localizer>(engine));
}

void ServerGeneralViewModel::setServices(ServerSettingsActions* actions, ServerStore* servers,
                                         Localizer* localizer)
{
    m_actions = actions;
    m_servers = servers;
    m_localizer = localizer;
    // Refreshes the summary and the can-save answers, but leaves the drafts alone, so text being
    // typed survives an update of the record.
    if (m_servers)
        connect(m_servers, &ServerStore::serversChanged, this, &ServerGeneralViewModel::changed);
    if (m_localizer)
        connect(m_localizer, &Localizer::localeChanged, this, &ServerGeneralViewModel::changed);
}

QUrl ServerGeneralViewModel::pictureFolder()
{
    // The location can be named by the system without existing on disk, hence the check before
    // using it.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QUrl::fromLocalFile(QFileInfo::exists(pictures) ? pictures : QDir::homePath());
}

QString ServerGeneralViewModel::filterVanityCode(const QString& typed)
{
    QString kept;
    for (const QChar c : typed) {
        // Letters and digits of any script pass, not just ASCII ones. "My Server_1!" becomes
        // "myserver_1".
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            kept.append(c);
    }
    // Lower-casing comes before the cut because it can lengthen some Unicode text; the other order
    // could exceed the limit.
    return kept.toLower().left(kMaxVanityLength);
}

std::optional<ServerSummary> ServerGeneralViewModel::server() const
{
    return m_servers ? m_servers->server(m_serverId) : std::nullopt;
}

QString ServerGeneralViewModel::userId() const
{
    return m_actions ? m_actions->userId() : QString();
}

bool ServerGeneralViewModel::canEdit() const
{
    const auto current = server();
    // The check receives a pointer into the local copy, which lives until the call returns.
    // Without a record nothing is editable.
    return current && hasServerPermission(&*current, permission::ManageServerSettings, userId());
}

QString ServerGeneralViewModel::serverName() const
{
    const auto current = server();
    return current ? current->name : QString();
}

QString ServerGeneralViewModel::initials() const
{
    return serverInitials(serverName());
}

QString ServerGeneralViewModel::iconUrl() const
{
    const auto current = server();
    return current ? current->iconUrl.value_or(QString()) : QString();
}

QString ServerGeneralViewModel::backgroundUrl() const
{
    const auto current = server();
    return current ? current->backgroundUrl.value_or(QString()) : QString();
}

QString ServerGeneralViewModel::chipKey() const
{
    const auto current = server();
    // The admin key covers everyone who is not the owner, and also the time when no record is
    // found.
    return current && isServerOwner(&*current, userId()) ? QStringLiteral("serverSettings.general.ownerChip")
                                                         : QStringLiteral("serverSettings.general.adminChip");
}

QString ServerGeneralViewModel::ownershipKey() const
{
    const auto current = server();
    return current && isServerOwner(&*current, userId())
               ? QStringLiteral("serverSettings.general.ownershipSelf")
               : QStringLiteral("serverSettings.general.ownershipOther");
}

QString ServerGeneralViewModel::appearanceKey() const
{
    return iconUrl().isEmpty() && backgroundUrl().isEmpty()
               ? QStringLiteral("serverSettings.general.appearanceDefault")
               : QStringLiteral("serverSettings.general.appearanceRich");
}

QString ServerGeneralViewModel::memberCountText() const
{
    const auto current = server();
    // Shows a formatted zero when there is no record, whereas createdAtText() then stays empty.
    return formatting::number(current ? double(current->memberCount) : 0.0,
                              m_localizer ? m_localizer->locale() : QStringLiteral("en"));
}

QString ServerGeneralViewModel::createdAtText() const
{
    const auto current = server();
    return current ? formatting::date(current->createdAt,
                                      m_localizer ? m_localizer->locale() : QStringLiteral("en"))
                   : QString();
}

void ServerGeneralViewModel::setName(const QString& name)
{
    const QString limited = name.left(kMaxNameLength);
    if (limited == m_name)
        return;
    m_name = limited;
    emit changed();
}

bool ServerGeneralViewModel::canSave() const
{
    // A name of spaces alone does not count, as runSave() trims it before sending.
    return canEdit() && !busy() && !m_name.trimmed().isEmpty();
}

void ServerGeneralViewModel::setVanityCode(const QString& typed)
{
    const QString filtered = filterVanityCode(typed);
    // Always notify: the field must show the filtered text even when it did not change.
    m_vanity = filtered;
    emit changed();
}

bool ServerGeneralViewModel::canSaveVanity() const
{
    const auto current = server();
    // A record without a code compares as empty, so an empty draft can be saved only when there is
    // a stored code to remove.
    return current && canEdit() && !m_vanitySaving &&
           m_vanity.trimmed().toLower() != current->vanityCode.value_or(QString());
}

void ServerGeneralViewModel::load(const QString& serverId)
{
    // Set before server() is called, which looks the record up by this id. Drafts from the
    // previous server are overwritten, and an unknown id leaves them empty.
    m_serverId = serverId;
    const auto current = server();
    m_name = current ? current->name : QString();
    m_vanity = current ? current->vanityCode.value_or(QString()) : QString();
    clearError();
    emit changed();
}

QCoro::Task<> ServerGeneralViewModel::runSave()
{
    // Checked again here because save() can be invoked from QML whatever the state of the button.
    if (!m_actions || !canSave())
        co_return;
    // Copies what the request needs, so that a load() or further typing while it runs cannot
    // change its target or its name.
    QPointer<ServerSettingsActions> actions = m_actions;
    const QString serverId = m_serverId;
    const QString name = m_name.trimmed();
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const BoolAction work = [=]() -> QCoro::Task<bool> {
        co_return co_await actions->rename(serverId, name);
    };
    co_await runAction(work);
}

QCoro::Task<> ServerGeneralViewModel::runSaveVanity()
{
    if (!m_actions || !canSaveVanity())
        co_return;
    // The object can be destroyed while the request runs; the guarded pointer tells this
    // afterwards, before any member is touched.
    QPointer<ServerGeneralViewModel> self(this);
    // Set before waiting, so canSaveVanity() turns false and a second call returns at once.
    m_vanitySaving = true;
    emit changed();
    co_await m_actions->setVanityCode(m_serverId, m_vanity);
    if (!self)
        co_return;
    m_vanitySaving = false;
    emit changed();
}

// The parameters are taken by value because the coroutine outlives its caller: uploadImage() and
// removeImage() return at the first suspension, and references to their arguments could then
// dangle.
QCoro::Task<> ServerGeneralViewModel::runImage(QString image, QUrl file, bool removing)
{
    // One image operation at a time: while the icon is busy, a request for the background is
    // dropped, not queued.
    if (!m_actions || !canEdit() || !m_imageBusy.isEmpty())
        co_return;
    QPointer<ServerGeneralViewModel> self(this);
    m_imageBusy = image;
    emit changed();
    if (removing)
        co_await m_actions->removeImage(m_serverId, image);
    else
        co_await m_actions->uploadImage(m_serverId, image, file);
    if (!self)
        co_return;
    // Cleared once the operation has ended, which allows the next one; the emit lets the view
    // enable its controls again.
    m_imageBusy.clear();
    emit changed();
}

} // namespace nivola::client
