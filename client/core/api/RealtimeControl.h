#pragma once

namespace nivola::client {

// What the session needs from the hub connection and the voice session. The hub and voice
// services implement these; until they exist the runtime uses the inert ones below.
class RealtimeControl
{
public:
    virtual ~RealtimeControl() = default;
    virtual void restartSignalR() = 0;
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
    void restartSignalR() override {}
    void stopSignalR() override {}
};

class InertVoiceControl final : public VoiceControl
{
public:
    void leaveVoiceChannel() override {}
};

} // namespace nivola::client
