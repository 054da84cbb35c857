#pragma once

#include <qcoro/qcorotask.h>

namespace nivola::client {

// What the session needs from the hub connection and the voice session. The hub and voice
// services implement these; until they exist the runtime uses the inert ones below.
class RealtimeControl
{
public:
    virtual ~RealtimeControl() = default;
    // Completes when the restart has finished, whatever its outcome.
    virtual QCoro::Task<> restartSignalR() = 0;
    virtual void stopSignalR() = 0;
};

class VoiceControl
{
public:
    virtual ~VoiceControl() = default;
    virtual void leaveVoiceChannel() = 0;
};

class InertRealtimeControl final : public RealtimeControl
{
public:
    QCoro::Task<> restartSignalR() override { co_return; }
    void stopSignalR() override {}
};

class InertVoiceControl final : public VoiceControl
{
public:
    void leaveVoiceChannel() override {}
};

} // namespace nivola::client
