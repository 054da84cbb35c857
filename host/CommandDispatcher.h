#pragma once

#include "client/core/HostReply.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

namespace nivola::host {

// Host commands by name: one JSON object of named arguments in, a JSON value or one Turkish
// error text out. Handlers run on the GUI thread's event loop and must never block it: work
// that blocks (dialogs, disk writes, child processes) is moved to a worker thread and awaited.
class CommandDispatcher final : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<client::HostReply>(QJsonObject arguments)>;

    using QObject::QObject;

    void registerCommand(const QString& name, Handler handler);
    [[nodiscard]] bool hasCommand(const QString& name) const { return m_handlers.contains(name); }
    [[nodiscard]] QCoro::Task<client::HostReply> invoke(QString name, QJsonObject arguments);

    [[nodiscard]] static QString unknownCommandError(const QString& name);

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace nivola::host
