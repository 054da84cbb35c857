/*
 * Holds one web link until the user confirms it, then opens it through the host or, without one,
 * through the desktop. A request fills the pending map, which views read through properties;
 * open() then either clears it on success or keeps it and raises a toast on failure. One changed()
 * signal covers both the pending link and the busy flag.
 */
#include "ExternalLinkStore.h"

#include "client/core/EngineServices.h"
#include "client/core/HostBridge.h"
#include "client/core/WebLink.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ToastStore.h"

#include <QDesktopServices>
#include <QUrl>

namespace nivola::client {

// The url is taken by value because the coroutine can suspend, and a reference to the caller's
// string could dangle by the time it resumes. The host is held by reference and must outlive the
// task.
QCoro::Task<std::optional<QString>> openExternalLink(HostBridge& host, QString url)
{
    if (!isWebLink(url.trimmed()))
        co_return QStringLiteral("Yalnızca http veya https bağlantıları açılabilir.");
    if (!host.isPresent()) {
        if (QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::TolerantMode)))
            co_return std::nullopt;
        co_return QStringLiteral("Bağlantı açılamadı. Tarayıcı açılır pencereleri engelliyor olabilir.");
    }
    const QJsonObject arguments{{QStringLiteral("url"), url}};
    const HostReply reply = co_await host.invoke(QStringLiteral("open_external_url"), arguments);
    if (reply.isOk())
        co_return std::nullopt;
    co_return reply.error();
}

ExternalLinkStore::ExternalLinkStore(HostBridge& host, ToastStore& toasts, Localizer& localizer,
                                     QObject* parent)
    : QObject(parent), m_host(host), m_toasts(toasts), m_localizer(localizer)
{}

ExternalLinkStore* ExternalLinkStore::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ExternalLinkStore>(engine);
}

void ExternalLinkStore::requestExternalLink(const QString& url, const QString& title)
{
    if (!isWebLink(url))
        return;
    QString host = QUrl(url, QUrl::TolerantMode).host();
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        host = host.mid(4);
    m_pending = QVariantMap{{"title", title.trimmed()}, {"url", url}, {"host", host}};
    emit changed();
}

void ExternalLinkStore::clearPendingLink()
{
    if (m_pending.isEmpty())
        return;
    m_pending.clear();
    emit changed();
}

QCoro::Task<> ExternalLinkStore::open()
{
    // The busy flag keeps a second confirmation from opening the same link twice while the first
    // is still waiting.
    if (m_busy || m_pending.isEmpty())
        co_return;
    // The store may be destroyed while the task is suspended, so members may be touched after the
    // await only if this pointer is still set.
    QPointer<ExternalLinkStore> self(this);
    const QString url = m_pending.value(QStringLiteral("url")).toString();
    m_busy = true;
    emit changed();
    const auto error = co_await openExternalLink(m_host, url);
    if (!self)
        co_return;
    // The returned error text serves only as a failure flag here; the toast shows a localised
    // message instead. The link stays pending, so the user can try again.
    if (!error)
        m_pending.clear();
    else
        m_toasts.error(m_localizer.translate(QStringLiteral("externalLink.error.openFailed")));
    m_busy = false;
    emit changed();
}

} // namespace nivola::client
