/*
 * Passes updater calls to the host bridge by command name, checking first that a host is present.
 * The caller gets the host's reply unchanged, or a ready-made failure without one.
 */
#include "AppUpdates.h"

namespace nivola::client {

namespace {

HostReply desktopOnly()
{
    return HostReply::failure(QStringLiteral("Updater yalnızca masaüstü uygulamasında çalışır."));
}

} // namespace

QCoro::Task<HostReply> checkForAppUpdate(HostBridge& host)
{
    if (!host.isPresent())
        co_return desktopOnly();
    const QString name = QStringLiteral("check_for_app_update");
    co_return co_await host.invoke(name, {});
}

QCoro::Task<HostReply> installAppUpdate(HostBridge& host)
{
    if (!host.isPresent())
        co_return desktopOnly();
    const QString name = QStringLiteral("install_app_update");
    co_return co_await host.invoke(name, {});
}

Subscription subscribeUpdaterProgress(HostBridge& host, HostBridge::EventHandler handler)
{
    // The empty subscription lets callers hold the result the same way with or without a host.
    if (!host.isPresent())
        return {};
    return host.subscribe(QStringLiteral("nivola://updater-progress"), std::move(handler));
}

} // namespace nivola::client
