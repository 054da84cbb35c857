#pragma once

#include "AppUpdater.h"
#include "HttpTransfers.h"

#include <functional>

namespace nivola::host {

class CommandDispatcher;
class EventHub;
class SaveDialog;
class Tray;

struct HostCommandContext
{
    HttpSettings http;
    SaveDialog* saveDialog = nullptr; // outlives the dispatcher
    std::function<Tray*()> tray;      // null until the tray exists
    EventHub* events = nullptr;       // outlives the dispatcher
    UpdaterSettings updater = UpdaterSettings::fromBuildSettings();
};

// Registers the host command catalogue. Commands whose behaviour has not been built yet answer
// a clear "not available" error.
void registerHostCommands(CommandDispatcher& dispatcher, HostCommandContext context);

// open_external_url.
[[nodiscard]] QCoro::Task<client::HostReply> openExternalUrl(QJsonObject arguments);

} // namespace nivola::host
