#include "HostCommands.h"

#include "CommandDispatcher.h"

namespace nivola::host {

void registerHostCommands(CommandDispatcher& dispatcher)
{
    static const char* const kCatalogue[] = {
        "open_external_url",
        "download_attachment_to_path",
        "upload_presigned_post",
        "install_app_update",
    };
    for (const char* name : kCatalogue) {
        dispatcher.registerCommand(
            QString::fromLatin1(name), [](QJsonObject) -> QCoro::Task<client::HostReply> {
                co_return client::HostReply::failure(QStringLiteral("Bu özellik henüz kullanılamıyor."));
            });
    }
    // Until the tray exists there is no menu to bring in step.
    dispatcher.registerCommand(QStringLiteral("sync_tray_menu_state"),
                               [](QJsonObject) -> QCoro::Task<client::HostReply> {
                                   co_return client::HostReply::success(QJsonValue::Null);
                               });
    // Until the updater exists, the startup check finds no newer release.
    dispatcher.registerCommand(QStringLiteral("check_for_app_update"),
                               [](QJsonObject) -> QCoro::Task<client::HostReply> {
                                   co_return client::HostReply::success(QJsonValue::Null);
                               });
}

} // namespace nivola::host
