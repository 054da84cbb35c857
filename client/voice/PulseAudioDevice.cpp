/*
 * Moves voice audio between PulseAudio and the transport registered by the media engine, in mono
 * 10 ms frames. Starting a direction spawns a thread that opens its own blocking stream, then
 * loops until the matching stop call clears an atomic flag and joins it. Playout pulls a frame
 * from the transport and writes it; capture reads a frame and hands it over. Both threads share
 * the transport pointer and device names under one mutex, and fall back to a frame clock when they
 * have no stream. Device listing is separate: each query makes its own short-lived connection to
 * the server.
 */
#include "client/voice/PulseAudioDevice.h"
#include "client/voice/FrameClock.h"

#include "rtc_base/checks.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <pthread.h>

#include <chrono>
#include <cstring>

static_assert(RTC_DCHECK_IS_ON, "WebRTC code must be built without NDEBUG to match libtg_owt.a");

namespace nivola::voice {

namespace {

// One sample is 2 bytes, so a 10 ms frame of 480 samples is 960 bytes.
const pa_sample_spec kSpec{PA_SAMPLE_S16LE, PulseAudioDevice::kRate, 1};

// Filled by collect() while pulseDevices() turns the main loop; both run on the same thread, so it
// needs no lock.
struct ListState
{
    std::vector<PulseDevice> devices;
    bool done = false;
};

template <typename Info>
void collect(pa_context*, const Info* info, int eol, void* data)
{
    auto* state = static_cast<ListState*>(data);
    // PulseAudio calls once per device, then once more with a nonzero eol and no usable info. An
    // error also gives a nonzero eol, so the wait ends either way.
    if (eol) {
        state->done = true;
        return;
    }
    // A sink's monitor is listed among the sources; it is no microphone.
    if constexpr (std::is_same_v<Info, pa_source_info>) {
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            return;
    }
    // Either string may be null, which std::string can't be built from.
    state->devices.push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

// Zeroing the buffers first and copying at most size - 1 bytes keeps long names terminated. An
// index past the end leaves empty strings, and guid may be null.
void copyName(const std::vector<PulseDevice>& devices, uint16_t index, char* name, char* guid)
{
    std::memset(name, 0, webrtc::kAdmMaxDeviceNameSize);
    if (guid)
        std::memset(guid, 0, webrtc::kAdmMaxGuidSize);
    if (index >= devices.size())
        return;
    std::strncpy(name, devices[index].description.c_str(), webrtc::kAdmMaxDeviceNameSize - 1);
    if (guid)
        std::strncpy(guid, devices[index].name.c_str(), webrtc::kAdmMaxGuidSize - 1);
}

pa_simple* openStream(pa_stream_direction_t direction, const std::string& device)
{
    // About 40 ms queued on either side: short enough for talk, long enough not to starve.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    // 40 ms is 1920 samples, or 3840 bytes; the fields set to -1 leave the choice to the server.
    attr.tlength = uint32_t(pa_usec_to_bytes(40000, &kSpec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // 960 bytes, exactly one frame, so a capture read needn't wait for a larger fragment to fill.
    attr.fragsize = uint32_t(pa_usec_to_bytes(10000, &kSpec));
    int error = 0;
    // Null when the stream can't be opened, which the loops take as having no sound server.
    return pa_simple_new(nullptr, "Nivola", direction, device.empty() ? nullptr : device.c_str(),
                         direction == PA_STREAM_PLAYBACK ? "Voice" : "Microphone", &kSpec, nullptr, &attr,
                         &error);
}

} // namespace

std::vector<PulseDevice> pulseDevices(bool inputs)
{
    ListState state;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Nivola");
    // NOAUTOSPAWN keeps a mere listing from starting a sound server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_operation* operation = nullptr;
        bool failed = false;
        while (!state.done && !failed) {
            const pa_context_state_t cs = pa_context_get_state(context);
            if (cs == PA_CONTEXT_FAILED || cs == PA_CONTEXT_TERMINATED) {
                failed = true;
                break;
            }
            // The list can be asked for only once the context is ready; the operation check keeps
            // later turns of the loop from asking again.
            if (cs == PA_CONTEXT_READY && !operation) {
                operation = inputs ? pa_context_get_source_info_list(context, collect<pa_source_info>, &state)
                                   : pa_context_get_sink_info_list(context, collect<pa_sink_info>, &state);
            }
            // Blocks until there is something to dispatch; the state and list callbacks run inside
            // this call.
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
                failed = true;
        }
        if (operation)
            pa_operation_unref(operation);
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return state.devices;
}

PulseAudioDevice::~PulseAudioDevice()
{
    // Joins both threads before the members they use go away; destroying a joinable std::thread
    // would end the process.
    Terminate();
}

// Each loop copies its name once as it starts, so a change takes effect at the next start of that
// direction.
void PulseAudioDevice::setDevices(std::string input, std::string output)
{
    std::lock_guard lock(m_mutex);
    m_input = std::move(input);
    m_output = std::move(output);
}

int32_t PulseAudioDevice::ActiveAudioLayer(AudioLayer* layer) const
{
    *layer = kLinuxPulseAudio;
    return 0;
}

int32_t PulseAudioDevice::RegisterAudioCallback(webrtc::AudioTransport* transport)
{
    // The loops call the transport with this mutex held, so once this returns neither is still
    // inside the old one. For the same reason a transport must not call back into this method or
    // setDevices().
    std::lock_guard lock(m_mutex);
    m_transport = transport;
    return 0;
}

int32_t PulseAudioDevice::Init()
{
    m_initialized = true;
    return 0;
}

int32_t PulseAudioDevice::Terminate()
{
    StopRecording();
    StopPlayout();
    m_initialized = false;
    return 0;
}

int16_t PulseAudioDevice::PlayoutDevices()
{
    return int16_t(pulseDevices(false).size());
}

int16_t PulseAudioDevice::RecordingDevices()
{
    return int16_t(pulseDevices(true).size());
}

int32_t PulseAudioDevice::PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                            char guid[webrtc::kAdmMaxGuidSize])
{
    copyName(pulseDevices(false), index, name, guid);
    return 0;
}

int32_t PulseAudioDevice::RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                              char guid[webrtc::kAdmMaxGuidSize])
{
    copyName(pulseDevices(true), index, name, guid);
    return 0;
}

int32_t PulseAudioDevice::PlayoutIsAvailable(bool* available)
{
    *available = true;
    return 0;
}

int32_t PulseAudioDevice::InitPlayout()
{
    m_playoutInitialized = true;
    return 0;
}

int32_t PulseAudioDevice::RecordingIsAvailable(bool* available)
{
    *available = true;
    return 0;
}

int32_t PulseAudioDevice::InitRecording()
{
    m_recordingInitialized = true;
    return 0;
}

int32_t PulseAudioDevice::StartPlayout()
{
    // A second start while running changes nothing; assigning over a joinable thread would end the
    // process.
    if (m_playing.exchange(true))
        return 0;
    m_playoutThread = std::thread([this] { playoutLoop(); });
    return 0;
}

int32_t PulseAudioDevice::StopPlayout()
{
    // The flag must fall before the join, or the loop would never leave. The join can last as long
    // as the pass in progress, including a blocking write.
    m_playing = false;
    if (m_playoutThread.joinable())
        m_playoutThread.join();
    m_playoutInitialized = false;
    return 0;
}

int32_t PulseAudioDevice::StartRecording()
{
    if (m_recording.exchange(true))
        return 0;
    m_recordThread = std::thread([this] { recordLoop(); });
    return 0;
}

int32_t PulseAudioDevice::StopRecording()
{
    m_recording = false;
    if (m_recordThread.joinable())
        m_recordThread.join();
    m_recordingInitialized = false;
    return 0;
}

void PulseAudioDevice::playoutLoop()
{
    pthread_setname_np(pthread_self(), "voice-playout");
    std::string device;
    {
        std::lock_guard lock(m_mutex);
        device = m_output;
    }
    pa_simple* stream = openStream(PA_STREAM_PLAYBACK, device);
    int16_t frame[kFrame];
    FrameClock clock;
    while (m_playing) {
        size_t got = 0;
        int64_t elapsed = 0;
        int64_t ntp = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_transport)
                m_transport->NeedMorePlayData(kFrame, sizeof(int16_t), 1, kRate, frame, got, &elapsed, &ntp);
        }
        // A missing transport or a short frame plays as silence rather than stale samples.
        if (got != size_t(kFrame))
            std::memset(frame, 0, sizeof frame);
        int error = 0;
        // The write blocks when the buffer is full, which paces the loop. After a failure the
        // stream isn't reopened until playout is started again.
        if (stream && pa_simple_write(stream, frame, sizeof frame, &error) < 0) {
            pa_simple_free(stream);
            stream = nullptr;
            clock.restart(FrameClock::Clock::now());
        }
        if (!stream) {
            // No sound server: keep the 10 ms pull on our own clock so the call still decodes.
            std::this_thread::sleep_until(clock.next(FrameClock::Clock::now()));
        }
    }
    if (stream)
        pa_simple_free(stream);
}

void PulseAudioDevice::recordLoop()
{
    pthread_setname_np(pthread_self(), "voice-capture");
    std::string device;
    {
        std::lock_guard lock(m_mutex);
        device = m_input;
    }
    pa_simple* stream = openStream(PA_STREAM_RECORD, device);
    int16_t frame[kFrame];
    FrameClock clock;
    while (m_recording) {
        int error = 0;
        if (stream && pa_simple_read(stream, frame, sizeof frame, &error) < 0) {
            pa_simple_free(stream);
            stream = nullptr;
            clock.restart(FrameClock::Clock::now());
        }
        if (!stream) {
            // No microphone: silence on the same 10 ms beat, so the sender keeps its timing.
            std::memset(frame, 0, sizeof frame);
            std::this_thread::sleep_until(clock.next(FrameClock::Clock::now()));
        }
        // Muting comes after the read, so the device keeps draining and the beat goes on.
        if (m_inputMuted)
            std::memset(frame, 0, sizeof frame);
        uint32_t newLevel = 0;
        // Taken after the blocking read, so setDevices() and RegisterAudioCallback() don't wait on
        // the microphone.
        std::lock_guard lock(m_mutex);
        if (m_transport)
            m_transport->RecordedDataIsAvailable(frame, kFrame, sizeof(int16_t), 1, kRate, 0, 0, 0, false,
                                                 newLevel);
    }
    if (stream)
        pa_simple_free(stream);
}

int32_t PulseAudioDevice::SpeakerVolumeIsAvailable(bool* available)
{
    *available = false;
    return 0;
}

int32_t PulseAudioDevice::MicrophoneVolumeIsAvailable(bool* available)
{
    *available = false;
    return 0;
}

int32_t PulseAudioDevice::SpeakerMuteIsAvailable(bool* available)
{
    *available = false;
    return 0;
}

int32_t PulseAudioDevice::MicrophoneMuteIsAvailable(bool* available)
{
    *available = false;
    return 0;
}

int32_t PulseAudioDevice::StereoPlayoutIsAvailable(bool* available) const
{
    *available = false;
    return 0;
}

int32_t PulseAudioDevice::StereoPlayout(bool* enabled) const
{
    *enabled = false;
    return 0;
}

int32_t PulseAudioDevice::StereoRecordingIsAvailable(bool* available) const
{
    *available = false;
    return 0;
}

int32_t PulseAudioDevice::StereoRecording(bool* enabled) const
{
    *enabled = false;
    return 0;
}

// A fixed figure that mirrors the 40 ms target length in openStream(); change the two together.
int32_t PulseAudioDevice::PlayoutDelay(uint16_t* delayMs) const
{
    *delayMs = 40;
    return 0;
}

} // namespace nivola::voice
