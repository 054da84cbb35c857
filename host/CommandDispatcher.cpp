/*
 * Keeps handlers in a hash by command name and awaits them on request, turning an unknown name or
 * an exception from a handler into a failure reply.
 */
#include "CommandDispatcher.h"

#include <QLoggingCategory>

#include <exception>

namespace nivola::host {

Q_LOGGING_CATEGORY(lcHost, "host")

void CommandDispatcher::registerCommand(const QString& name, Handler handler)
{
    // Registering a name again replaces its earlier handler.
    m_handlers.insert(name, std::move(handler));
}

QString CommandDispatcher::unknownCommandError(const QString& name)
{
    return QStringLiteral("Bilinmeyen komut: %1").arg(name);
}

QCoro::Task<client::HostReply> CommandDispatcher::invoke(QString name, QJsonObject arguments)
{
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.cend())
        co_return client::HostReply::failure(unknownCommandError(name));
    // The copy keeps the handler's captures alive while it is suspended, even if the table changes
    // meanwhile.
    const Handler handler = *it;
    try {
        co_return co_await handler(std::move(arguments));
    } catch (const std::exception& error) {
        qCWarning(lcHost) << "command" << name << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcHost) << "command" << name << "failed";
    }
    co_return client::HostReply::failure(QStringLiteral("İşlem tamamlanamadı."));
}

} // namespace nivola::host
