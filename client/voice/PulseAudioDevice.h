#pragma once

// WebRTC headers before anything of Qt: Qt's keyword macros break libwebrtc's sigslot.
#include "modules/audio_device/include/audio_device.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nivola::voice {

struct PulseDevice
{
    std::string name;        // PulseAudio's own name, stable across runs: what we store
    std::string description; // for people
};

// Input (sources) or output (sinks) devices of the running sound server; empty without one.
std::vector<PulseDevice> pulseDevices(bool inputs);

// The audio device module of the media engine, over PulseAudio: 10 ms mono frames at 48 kHz, one
// thread pulling playout and one pushing capture, each paced by the sound server's blocking
// calls. Without a sound server, playout is still pulled on a clock so remote audio is decoded.
class PulseAudioDevice : public webrtc::AudioDeviceModule
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kFrame = kRate / 100;

    // Empty names take the server's defaults.
    void setDevices(std::string input, std::string output);
    // Quiet capture without closing the device: muted frames are silence.
    void setInputMuted(bool muted) { m_inputMuted = muted; }

    int32_t ActiveAudioLayer(AudioLayer* layer) const override;
    int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override { return m_initialized; }

    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t SetPlayoutDevice(uint16_t) override { return 0; }
    int32_t SetPlayoutDevice(WindowsDeviceType) override { return 0; }
    int32_t SetRecordingDevice(uint16_t) override { return 0; }
    int32_t SetRecordingDevice(WindowsDeviceType) override { return 0; }

    int32_t PlayoutIsAvailable(bool* available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override { return m_playoutInitialized; }
    int32_t RecordingIsAvailable(bool* available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override { return m_recordingInitialized; }

    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override { return m_playing; }
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override { return m_recording; }

    int32_t InitSpeaker() override { return 0; }
    bool SpeakerIsInitialized() const override { return true; }
    int32_t InitMicrophone() override { return 0; }
    bool MicrophoneIsInitialized() const override { return true; }

    int32_t SpeakerVolumeIsAvailable(bool* available) override;
    int32_t SetSpeakerVolume(uint32_t) override { return -1; }
    int32_t SpeakerVolume(uint32_t*) const override { return -1; }
    int32_t MaxSpeakerVolume(uint32_t*) const override { return -1; }
    int32_t MinSpeakerVolume(uint32_t*) const override { return -1; }
    int32_t MicrophoneVolumeIsAvailable(bool* available) override;
    int32_t SetMicrophoneVolume(uint32_t) override { return -1; }
    int32_t MicrophoneVolume(uint32_t*) const override { return -1; }
    int32_t MaxMicrophoneVolume(uint32_t*) const override { return -1; }
    int32_t MinMicrophoneVolume(uint32_t*) const override { return -1; }
    int32_t SpeakerMuteIsAvailable(bool* available) override;
    int32_t SetSpeakerMute(bool) override { return -1; }
    int32_t SpeakerMute(bool*) const override { return -1; }
    int32_t MicrophoneMuteIsAvailable(bool* available) override;
    int32_t SetMicrophoneMute(bool) override { return -1; }
    int32_t MicrophoneMute(bool*) const override { return -1; }

    int32_t StereoPlayoutIsAvailable(bool* available) const override;
    int32_t SetStereoPlayout(bool enable) override { return enable ? -1 : 0; }
    int32_t StereoPlayout(bool* enabled) const override;
    int32_t StereoRecordingIsAvailable(bool* available) const override;
    int32_t SetStereoRecording(bool enable) override { return enable ? -1 : 0; }
    int32_t StereoRecording(bool* enabled) const override;
    int32_t PlayoutDelay(uint16_t* delayMs) const override;

    bool BuiltInAECIsAvailable() const override { return false; }
    bool BuiltInAGCIsAvailable() const override { return false; }
    bool BuiltInNSIsAvailable() const override { return false; }
    int32_t EnableBuiltInAEC(bool) override { return -1; }
    int32_t EnableBuiltInAGC(bool) override { return -1; }
    int32_t EnableBuiltInNS(bool) override { return -1; }

    ~PulseAudioDevice() override;

private:
    void playoutLoop();
    void recordLoop();

    std::mutex m_mutex; // guards m_transport and the device names
    webrtc::AudioTransport* m_transport = nullptr;
    std::string m_input;
    std::string m_output;
    bool m_initialized = false;
    bool m_playoutInitialized = false;
    bool m_recordingInitialized = false;
    std::atomic<bool> m_playing = false;
    std::atomic<bool> m_recording = false;
    std::atomic<bool> m_inputMuted = false;
    std::thread m_playoutThread;
    std::thread m_recordThread;
};

} // namespace nivola::voice
