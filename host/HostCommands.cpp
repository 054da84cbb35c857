#include "HostCommands.h"

#include "CommandDispatcher.h"

namespace nivola::host {

void registerHostCommands(CommandDispatcher& dispatcher)
{
    static const char* const kCatalogue[] = {
        "open_external_url",    "download_attachment_to_path", "upload_presigned_post",
        "sync_tray_menu_state", "check_for_app_update",        "install_app_update",
    };
    for (const char* name : kCatalogue) {
        dispatcher.registerCommand(
            QString::fromLatin1(name), [](QJsonObject) -> QCoro::Task<client::HostReply> {
                co_return client::HostReply::failure(QStringLiteral("Bu özellik henüz kullanılamıyor."));
            });
    }
}

} // namespace nivola::host
