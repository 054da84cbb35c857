#pragma once

#include <qcoro/qcorotask.h>

namespace nivola::client {

// What the session needs from the hub connection and the voice session. Until the voice service
// exists the runtime uses the inert one below.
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

// Lets the session reach the hub connection, which is built after the API client it needs.
class RealtimeRelay final : public RealtimeControl
{
public:
    void setTarget(RealtimeControl* target) { m_target = target; }
    QCoro::Task<> restartSignalR() override
    {
        if (m_target)
            co_await m_target->restartSignalR();
    }
    void stopSignalR() override
    {
        if (m_target)
            m_target->stopSignalR();
    }

private:
    RealtimeControl* m_target = nullptr;
};

class InertVoiceControl final : public VoiceControl
{
public:
    void leaveVoiceChannel() override {}
};

} // namespace nivola::client
