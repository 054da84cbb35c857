/*
 * Backs a dialog that edits one category or channel. load copies the item's fields out of the
 * server store, the setters change those copies, and run sends them through ChannelActions. The
 * services have to be in place before load, which otherwise leaves the form empty. A single
 * changed signal announces every update, so the setters emit it only when a value really differs.
 */
#include "ChannelSettingsViewModel.h"

#include "ChannelActions.h"
#include "ChannelOptions.h"

#include "client/core/EngineServices.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

ChannelSettingsViewModel::ChannelSettingsViewModel(QObject* parent) : DialogViewModel(parent) {}

void ChannelSettingsViewModel::resolveServices(QQmlEngine* engine)
{
    // Actions that are already set keep all three services as they are, so resolving again does
    // not replace what setServices was given.
    if (!m_actions)
        setServices(registeredService<ChannelActions>(engine), registeredService<ServerStore>(engine),
                    registeredService<Localizer>(engine));
}

void ChannelSettingsViewModel::setServices(ChannelActions* actions, ServerStore* servers,
                                           Localizer* localizer)
{
    m_actions = actions;
    m_servers = servers;
    m_localizer = localizer;
    emit changed();
}

QString ChannelSettingsViewModel::shownServerId() const
{
    // A server id set on the dialog wins over the active server. Without a store the empty id is
    // returned.
    if (!m_serverId.isEmpty() || !m_servers)
        return m_serverId;
    return m_servers->activeServerId();
}

void ChannelSettingsViewModel::load(const QString& kind, const QString& id)
{
    // Cleared before the search, so an item that is no longer in the store leaves an empty form
    // instead of the previous item's values.
    m_kind.clear();
    m_itemId.clear();
    m_name.clear();
    m_topic.clear();
    m_slowmodeSeconds = 0;
    if (m_servers && kind == QLatin1String("category")) {
        for (const CategoryInfo& category : m_servers->categories(shownServerId())) {
            if (category.id == id) {
                m_kind = kind;
                m_itemId = id;
                m_name = category.name;
                break;
            }
        }
    } else if (m_servers) {
        for (const ChannelInfo& channel : m_servers->channels(shownServerId())) {
            if (channel.id == id) {
                // The kind comes from the stored record; the argument only decides whether
                // categories or channels are searched.
                m_kind = channel.type;
                m_itemId = id;
                m_name = channel.name;
                m_topic = channel.topic.value_or(QString()).left(kMaxTopicLength);
                m_slowmodeSeconds = channel.slowmodeSeconds;
                break;
            }
        }
    }
    emit changed();
}

void ChannelSettingsViewModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void ChannelSettingsViewModel::setTopic(const QString& topic)
{
    const QString limited = topic.left(kMaxTopicLength);
    // Compared after the cut, so text added beyond the limit changes nothing and emits nothing.
    if (limited == m_topic)
        return;
    m_topic = limited;
    emit changed();
}

QString ChannelSettingsViewModel::topicCounter() const
{
    // Counts without surrounding spaces, so "  hi " counts as 2, although setTopic applies the
    // limit to the text with its spaces.
    return QStringLiteral("%1/%2").arg(m_topic.trimmed().size()).arg(kMaxTopicLength);
}

QVariantList ChannelSettingsViewModel::slowmodeChoiceList() const
{
    const QString locale = m_localizer ? m_localizer->locale() : QStringLiteral("en");
    QVariantList choices;
    for (const qint64 seconds : slowmodeChoices())
        choices.append(QVariantMap{{QStringLiteral("seconds"), seconds},
                                   {QStringLiteral("label"), slowmodeLabel(seconds, locale)}});
    return choices;
}

int ChannelSettingsViewModel::slowmodeIndex() const
{
    // A value the service stored that is not one of the choices shows as off until changed.
    return std::max<int>(0, int(slowmodeChoices().indexOf(m_slowmodeSeconds)));
}

void ChannelSettingsViewModel::setSlowmodeIndex(int index)
{
    const QList<qint64> choices = slowmodeChoices();
    // Compares seconds, not indexes. A stored 45 is not a choice and shows as index 0, yet picking
    // index 0 still differs from 45 and sets it to 0.
    if (index < 0 || index >= choices.size() || choices.at(index) == m_slowmodeSeconds)
        return;
    m_slowmodeSeconds = choices.at(index);
    emit changed();
}

QString ChannelSettingsViewModel::kickerKey() const
{
    return isCategory() ? QStringLiteral("channelSidebar.modal.categoryKicker")
                        : QStringLiteral("channelSidebar.modal.channelKicker");
}

QString ChannelSettingsViewModel::bodyKey() const
{
    return isCategory() ? QStringLiteral("channelSidebar.modal.editBodyCategory")
                        : QStringLiteral("channelSidebar.modal.editBodyChannel");
}

// A category has only its name to save, so accepting the name saves it. For a channel nothing
// happens, as the topic and slowmode belong to the same save.
void ChannelSettingsViewModel::nameAccepted()
{
    if (isCategory())
        run();
}

QCoro::Task<> ChannelSettingsViewModel::run()
{
    if (!m_actions || !canSave())
        co_return;
    QPointer<ChannelActions> actions = m_actions;
    // Copied before anything is awaited, so the request carries what the form held when saving
    // began, even if it is edited or loaded anew meanwhile.
    const QString serverId = shownServerId();
    const QString itemId = m_itemId;
    const QString name = m_name;
    const QString topic = m_topic;
    const bool category = isCategory();
    // No value when the form does not show slowmode, which is different from 0, the choice for
    // off.
    const std::optional<qint64> slowmode =
        showsSlowmode() ? std::optional<qint64>(m_slowmodeSeconds) : std::nullopt;
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const BoolAction work = [=]() -> QCoro::Task<bool> {
        if (category)
            co_return co_await actions->updateCategory(serverId, itemId, name);
        co_return co_await actions->updateChannel(serverId, itemId, name, topic, slowmode);
    };
    // The coroutine reads its captures from the closure, so the closure must outlive it; as a
    // local of this coroutine it lasts until the await is over.
    co_await runAction(work);
}

} // namespace nivola::client
