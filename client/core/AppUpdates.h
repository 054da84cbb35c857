#pragma once

#include "HostBridge.h"

namespace nivola::client {

// The updater's host commands as the client calls them. Outside the host they fail at once
// with the updater's own text, and the progress subscription is a no-op.
[[nodiscard]] QCoro::Task<HostReply> checkForAppUpdate(HostBridge& host);
[[nodiscard]] QCoro::Task<HostReply> installAppUpdate(HostBridge& host);
[[nodiscard]] Subscription subscribeUpdaterProgress(HostBridge& host, HostBridge::EventHandler handler);

} // namespace nivola::client
