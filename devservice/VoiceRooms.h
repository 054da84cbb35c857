#pragma once

#include <QString>

namespace nivola::devservice {

class Service;

// Keeps the voice rooms in step with the community: who can no longer be in a channel is taken
// out of its room, and the server's members are told as for a leave.
void dropVoiceChannel(Service& service, const QString& channelId);
void leaveServerVoice(Service& service, const QString& serverId, const QString& userId);
// Roles or overrides changed: who may no longer see or connect to a channel leaves its room.
void recheckServerVoice(Service& service, const QString& serverId);
// The whole server is gone: its rooms go without events (its members are told of the server).
void dropServerVoice(Service& service, const QString& serverId);

} // namespace nivola::devservice
