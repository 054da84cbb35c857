/*
 * Keeps the list of current toasts and mirrors it into a keyed list model for QML. add, remove and
 * reset change m_toasts and then call publish, which rebuilds the model rows and emits
 * toastsChanged.
 */
#include "ToastStore.h"

#include "KeyedListModel.h"

#include "client/core/EngineServices.h"
#include "client/core/Scheduler.h"

#include <QUuid>

namespace nivola::client {

ToastStore::ToastStore(QObject* parent) : ToastStore(nullptr, parent) {}

ToastStore::ToastStore(Scheduler* scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_model(new KeyedListModel({"id", "message", "type"}, this))
{
    // Without a scheduler from outside the store creates and owns one, so add can use m_scheduler
    // unchecked.
    if (!m_scheduler) {
        m_ownScheduler = std::make_unique<SystemScheduler>();
        m_scheduler = m_ownScheduler.get();
    }
}

ToastStore* ToastStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<ToastStore>(engine);
}

QAbstractItemModel* ToastStore::model() const
{
    return m_model;
}

QString ToastStore::add(const QString& message, const QString& type)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool known = type == QLatin1String("success") || type == QLatin1String("error");
    m_toasts.append(Toast{id, message, known ? type : QStringLiteral("info")});
    publish();
    // The timer is not cancelled when the toast goes earlier. remove then finds no such id and
    // publishes nothing, and as ids are unique it cannot hit a newer toast.
    m_scheduler->runAfter(kLifetimeMs, this, [this, id] { remove(id); });
    return id;
}

void ToastStore::remove(const QString& id)
{
    const auto removed = m_toasts.removeIf([&id](const Toast& toast) { return toast.id == id; });
    if (removed > 0)
        publish();
}

void ToastStore::reset()
{
    if (m_toasts.isEmpty())
        return;
    m_toasts.clear();
    publish();
}

void ToastStore::publish()
{
    QList<KeyedListModel::Row> rows;
    for (const Toast& toast : m_toasts)
        rows.append({toast.id, {toast.id, toast.message, toast.type}});
    m_model->setRows(rows);
    emit toastsChanged();
}

} // namespace nivola::client
