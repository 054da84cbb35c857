/*
 * Binds command names to the code that answers them, each handler taking JSON arguments and
 * yielding a HostReply asynchronously. What a handler needs from the context is copied into its
 * closure at registration, so later changes to the context do not reach it, and the copied
 * pointers must still be valid when a command runs. Opening links is done here; transfers, tray
 * and update work is passed on.
 */
#include "HostCommands.h"

#include "CommandDispatcher.h"
#include "SaveDialog.h"
#include "Tray.h"
#include "WebUrls.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace nivola::host {

using client::HostReply;

QCoro::Task<HostReply> openExternalUrl(QJsonObject arguments)
{
    const WebUrl link = parseWebUrl(arguments.value(QLatin1StringView("url")).toString());
    if (link.check == WebUrl::Check::Invalid)
        co_return HostReply::failure(QStringLiteral("Geçersiz bağlantı."));
    if (link.check == WebUrl::Check::NotWeb)
        co_return HostReply::failure(QStringLiteral("Yalnızca http veya https bağlantıları açılabilir."));
    // Starting a process forks; keep that off the GUI thread.
    const QString url = link.serialized();
    // The worker gets its own copy of the re-serialized link, not the caller's raw text. An empty
    // optional coming back means success; a value is the error text for the reply.
    const auto open = [url] { return openUrlInDefaultBrowser(url); };
    QFuture<std::optional<QString>> opening = QtConcurrent::run(open);
    const auto error = co_await opening;
    if (!opening.isValid() || opening.isCanceled())
        co_return HostReply::failure(QStringLiteral("Bağlantı açılamadı."));
    if (error)
        co_return HostReply::failure(*error);
    co_return HostReply::success(QJsonValue::Null);
}

void registerHostCommands(CommandDispatcher& dispatcher, HostCommandContext context)
{
    dispatcher.registerCommand(QStringLiteral("open_external_url"), openExternalUrl);
    dispatcher.registerCommand(QStringLiteral("upload_presigned_post"),
                               [http = context.http](QJsonObject arguments) {
                                   return uploadPresignedPost(std::move(arguments), http);
                               });
    // The dialog pointer is dereferenced when the command runs, so the context must carry one by
    // registration.
    dispatcher.registerCommand(QStringLiteral("download_attachment_to_path"),
                               [http = context.http, dialog = context.saveDialog](QJsonObject arguments) {
                                   return downloadAttachmentToPath(std::move(arguments), http, *dialog);
                               });
    dispatcher.registerCommand(QStringLiteral("sync_tray_menu_state"),
                               [tray = context.tray](QJsonObject arguments) -> QCoro::Task<HostReply> {
                                   // The getter is called on every command because the tray may
                                   // appear after registration. No getter and a getter returning
                                   // null end in the same failure.
                                   Tray* current = tray ? tray() : nullptr;
                                   if (!current)
                                       co_return HostReply::failure(
                                           QStringLiteral("Tray menüsü güncellenemedi."));
                                   co_return current->syncMenuState(arguments);
                               });

    dispatcher.registerCommand(
        QStringLiteral("check_for_app_update"),
        [updater = context.updater](QJsonObject) { return checkForAppUpdate(updater); });
    // This lambda is itself a coroutine, so its captures live in the closure and not in the
    // coroutine frame. Code added after the await may use them only while the closure still
    // exists.
    dispatcher.registerCommand(
        QStringLiteral("install_app_update"),
        [updater = context.updater, events = context.events](QJsonObject) -> QCoro::Task<HostReply> {
            // Progress has nowhere to go without the event hub; refuse rather than install blind.
            if (!events)
                co_return HostReply::failure(QStringLiteral("Güncelleme indirilemedi veya kurulamadı."));
            co_return co_await installAppUpdate(updater, *events);
        });
}

} // namespace nivola::host
