#pragma once

// The one software mix of the process: float samples at 48 kHz with the
// device's channel count. The sound interfaces (XAudio2-like voices,
// DirectSound-like buffers) are clients of it: each pass of the mix asks
// every client for its share, in the order they were added.
//
// Where the mix goes: the SDL2 audio device, a null sink that keeps time
// with a thread of its own, or a manual pump, where a test asks for N
// frames and everything the passes call (voice callbacks, timer ticks)
// runs inside that call, on the test's thread, in order.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace audio {

constexpr uint32_t kMixRate = 48000;
// Frames of one processing pass (10 ms).
constexpr uint32_t kPassFrames = 480;

enum class Sink { Device, Null, Manual };

// Test switches; read when an engine or device object is created.
struct Switches {
    Sink sink = Sink::Device;
    bool noDevice = false;            // the device count is 0
    bool failMasteringVoice = false;  // mastering-voice creation fails
    uint32_t channels = 2;            // of the device
    bool refuseBuffers = false;       // DirectSound-like buffer creation fails
    uint32_t timerMinimumMs = 1;      // the finest period the timer offers
};
void SetSwitches(const Switches& switches);
Switches GetSwitches();

// A client adds its signal to `out` (frames x channels, interleaved).
using MixClient = std::function<void(float* out, uint32_t frames, uint32_t channels)>;
// A tick run on the mix's clock (the DirectSound-like timer).
using Tick = std::function<void()>;

class Mixer {
public:
    // The process's mixer, started on first use with the switches' sink
    // and channel count; a device that cannot open falls back to the null
    // sink (logged).
    static Mixer& Get();
    // Ends the sink and forgets every client (tests start afresh).
    static void Reset();

    uint32_t Channels() const { return channels_; }
    Sink SinkKind() const { return sink_; }

    int AddClient(MixClient client);
    void RemoveClient(int id);
    // A periodic tick every `periodMs` of mixed time (0 stops it).
    int AddTick(uint32_t periodMs, Tick tick);
    void RemoveTick(int id);

    // Manual sink: mixes `frames` frames on this thread and keeps them.
    void Pump(uint32_t frames);
    // What the pumps mixed since the last take (interleaved).
    std::vector<float> TakeCaptured();
    // Frames mixed since start.
    uint64_t FramesMixed() const;

    // The lock every pass holds; interfaces take it for their calls, so a
    // client or tick may call them again on the mixing thread.
    std::recursive_mutex& Lock() { return lock_; }

    // Renders frames into out (used by the sinks).
    void Render(float* out, uint32_t frames);

    ~Mixer();

private:
    Mixer();
    void Start();
    void Stop();
    void RunPass(float* out, uint32_t frames);

    struct ClientSlot {
        int id;
        MixClient fn;
    };
    struct TickSlot {
        int id;
        uint32_t periodFrames;
        uint64_t next;
        Tick fn;
    };

    std::recursive_mutex lock_;
    Sink sink_ = Sink::Null;
    uint32_t channels_ = 2;
    std::vector<ClientSlot> clients_;
    std::vector<TickSlot> ticks_;
    int nextId_ = 1;
    uint64_t frames_ = 0;
    std::vector<float> captured_;
    std::vector<float> scratch_;
    uint32_t device_ = 0;
    struct NullThread;
    NullThread* null_ = nullptr;
};

}  // namespace audio
