/*
 * Holds the state of the create form and derives the dialog's texts, topic counter and submit
 * state from it. prepare() starts a form with a mode and a target; the setters normalise what is
 * entered and emit the shared changed signal, on which bindings read the derived values again. On
 * submit, run() turns the stored target into a LayoutTarget and passes copies of the form to
 * ChannelActions through runAction().
 */
#include "ChannelCreateViewModel.h"

#include "ChannelActions.h"

#include "client/core/EngineServices.h"
#include "client/core/stores/ServerStore.h"

namespace nivola::client {

ChannelCreateViewModel::ChannelCreateViewModel(QObject* parent) : DialogViewModel(parent) {}

void ChannelCreateViewModel::resolveServices(QQmlEngine* engine)
{
    // Asks the engine only while no actions are set, so services handed over earlier through
    // setServices() are kept.
    if (!m_actions)
        setServices(registeredService<ChannelActions>(engine), registeredService<ServerStore>(engine));
}

void ChannelCreateViewModel::setServices(ChannelActions* actions, ServerStore* servers)
{
    m_actions = actions;
    m_servers = servers;
    // bodyParameters() reads the category name from the store, so a change to the categories must
    // make the bindings read it again.
    if (m_servers)
        connect(m_servers, &ServerStore::categoriesChanged, this, &ChannelCreateViewModel::changed);
    emit changed();
}

QString ChannelCreateViewModel::shownServerId() const
{
    if (!m_serverId.isEmpty() || !m_servers)
        return m_serverId;
    return m_servers->activeServerId();
}

QString ChannelCreateViewModel::targetCategoryId() const
{
    // A missing key and an explicit null both end up as an empty string, which the callers take as
    // the top level.
    const QVariant categoryId = m_target.value(QStringLiteral("categoryId"));
    return categoryId.isNull() ? QString() : categoryId.toString();
}

void ChannelCreateViewModel::prepare(const QString& mode, const QVariantMap& target)
{
    // Anything but "category" falls back to a channel, so the other methods need to test for one
    // value only.
    m_mode = mode == QLatin1String("category") ? mode : QStringLiteral("channel");
    m_target = target;
    m_name.clear();
    m_topic.clear();
    m_channelType = QStringLiteral("text");
    emit changed();
}

void ChannelCreateViewModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void ChannelCreateViewModel::setChannelType(const QString& type)
{
    const QString kind = type == QLatin1String("voice") ? type : QStringLiteral("text");
    if (kind == m_channelType)
        return;
    m_channelType = kind;
    emit changed();
}

void ChannelCreateViewModel::setTopic(const QString& topic)
{
    // Cut before comparing: text appended beyond the limit leaves the stored topic as it was and
    // emits nothing.
    const QString limited = topic.left(kMaxTopicLength);
    if (limited == m_topic)
        return;
    m_topic = limited;
    emit changed();
}

QString ChannelCreateViewModel::topicCounter() const
{
    // Counts the trimmed text, while setTopic() limits the raw one: a topic of "hi" with a space
    // on each side shows 2/120 but uses 4 of the 120.
    return QStringLiteral("%1/%2").arg(m_topic.trimmed().size()).arg(kMaxTopicLength);
}

bool ChannelCreateViewModel::canSubmit() const
{
    return !busy() && !m_name.trimmed().isEmpty();
}

QString ChannelCreateViewModel::titleKey() const
{
    return m_mode == QLatin1String("category") ? QStringLiteral("channelSidebar.modal.createCategoryTitle")
                                               : QStringLiteral("channelSidebar.modal.createChannelTitle");
}

QString ChannelCreateViewModel::bodyKey() const
{
    if (m_mode == QLatin1String("category"))
        return QStringLiteral("channelSidebar.modal.createCategoryBody");
    return targetCategoryId().isEmpty() ? QStringLiteral("channelSidebar.modal.createChannelBody")
                                        : QStringLiteral("channelSidebar.modal.createChannelInCategoryBody");
}

QVariantMap ChannelCreateViewModel::bodyParameters() const
{
    const QString categoryId = targetCategoryId();
    if (categoryId.isEmpty() || !m_servers)
        return {};
    for (const CategoryInfo& category : m_servers->categories(shownServerId())) {
        if (category.id == categoryId)
            return {{QStringLiteral("name"), category.name}};
    }
    // The category is not in the store: the text still gets its parameter, as an empty name.
    return {{QStringLiteral("name"), QString()}};
}

QString ChannelCreateViewModel::placeholderKey() const
{
    return m_mode == QLatin1String("category")
               ? QStringLiteral("channelSidebar.modal.categoryNamePlaceholder")
               : QStringLiteral("channelSidebar.modal.channelNamePlaceholder");
}

QCoro::Task<> ChannelCreateViewModel::run()
{
    if (!m_actions || !canSubmit())
        co_return;
    // Stays unset for an empty map, which means the end of the top level. {categoryId: null,
    // index: 2} instead gives a set target with no category and index 2.
    std::optional<LayoutTarget> target;
    if (!m_target.isEmpty()) {
        LayoutTarget place;
        const QString categoryId = targetCategoryId();
        if (!categoryId.isEmpty())
            place.categoryId = categoryId;
        place.index = m_target.value(QStringLiteral("index")).toLongLong();
        target = place;
    }
    // Copied because prepare() or a setter may change the form while the request runs. The lambda
    // captures these locals, not the view model.
    QPointer<ChannelActions> actions = m_actions;
    const QString serverId = shownServerId();
    const QString name = m_name;
    const QString type = m_channelType;
    const QString topic = m_topic;
    const bool category = m_mode == QLatin1String("category");
    // Named: GCC 12 mishandles temporaries inside co_await expressions.
    const BoolAction work = [=]() -> QCoro::Task<bool> {
        if (category)
            co_return co_await actions->createCategory(serverId, name, target);
        co_return co_await actions->createChannel(serverId, name, type, topic, target);
    };
    co_await runAction(work);
}

} // namespace nivola::client
