/*
 * Runs the process's one mix: Render cuts a request into passes of at most 480 frames, fires the
 * ticks that are due and lets each client add its sound to a zeroed buffer. An SDL callback, a
 * timed thread or Pump drives it, depending on the sink. The recursive lock_ guards the clients,
 * ticks, frame clock and captured output, and stays held for a whole Render, so clients and ticks
 * may call back in. g_mixerLock guards just the creation and removal of the single instance, which
 * copies its sink and channel count from the switches when constructed.
 */
#include "audio/Mixer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace audio {

namespace {
std::mutex g_switchLock;
Switches g_switches;
std::mutex g_mixerLock;
std::unique_ptr<Mixer> g_mixer;

void SdlCallback(void* user, Uint8* stream, int len) {
    auto* m = static_cast<Mixer*>(user);
    // The length is in bytes: 8192 bytes of stereo float are 1024 frames.
    const uint32_t frames = uint32_t(len) / uint32_t(sizeof(float) * m->Channels());
    m->Render(reinterpret_cast<float*>(stream), frames);
}
}  // namespace

void SetSwitches(const Switches& switches) {
    std::lock_guard<std::mutex> g(g_switchLock);
    g_switches = switches;
}

Switches GetSwitches() {
    std::lock_guard<std::mutex> g(g_switchLock);
    return g_switches;
}

struct Mixer::NullThread {
    std::atomic<bool> stop{false};
    std::thread thread;
};

Mixer& Mixer::Get() {
    std::lock_guard<std::mutex> g(g_mixerLock);
    if (!g_mixer) {
        g_mixer.reset(new Mixer);
        g_mixer->Start();
    }
    return *g_mixer;
}

void Mixer::Reset() {
    std::unique_ptr<Mixer> old;
    {
        std::lock_guard<std::mutex> g(g_mixerLock);
        // Taken out under the lock but destroyed after it is released: the destructor waits for
        // the sink's thread, and a tick running there may call Get, which needs this lock.
        old = std::move(g_mixer);
    }
    old.reset();
}

Mixer::Mixer() {
    const Switches s = GetSwitches();
    sink_ = s.sink;
    channels_ = std::clamp<uint32_t>(s.channels, 1, 8);
}

Mixer::~Mixer() { Stop(); }

void Mixer::Start() {
    if (sink_ == Sink::Device) {
        // Opened on an SDL thread of its own: SDL keeps the text of a
        // failure in a per-thread block, which only its own threads free.
        bool opened = false;
        auto open = [this, &opened] {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
                SDL_AudioSpec want{};
                want.freq = int(kMixRate);
                want.format = AUDIO_F32SYS;
                want.channels = Uint8(channels_);
                want.samples = 1024;
                want.callback = &SdlCallback;
                want.userdata = this;
                SDL_AudioSpec have{};
                // The final 0 allows no changes to the format, so SDL converts for the hardware
                // and the callback can rely on float samples with channels_ channels.
                device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
                if (device_ != 0) {
                    SDL_PauseAudioDevice(device_, 0);
                    opened = true;
                } else {
                    SDL_QuitSubSystem(SDL_INIT_AUDIO);
                }
            }
            if (!opened)
                std::fprintf(stderr, "[audio] no audio device (%s): mixing into the null sink\n", SDL_GetError());
        };
        using Open = decltype(open);
        // SDL takes a plain function pointer, so the lambda travels through the user pointer. It
        // refers to locals here, which stay valid because the thread is waited for.
        SDL_Thread* t = SDL_CreateThread([](void* p) { (*static_cast<Open*>(p))(); return 0; }, "audio open", &open);
        if (t)
            SDL_WaitThread(t, nullptr);
        else
            open();
        if (!opened) sink_ = Sink::Null;
    }
    if (sink_ == Sink::Null) {
        null_ = new NullThread;
        null_->thread = std::thread([this] {
            std::vector<float> out(size_t(kPassFrames) * channels_);
            auto next = std::chrono::steady_clock::now();
            while (!null_->stop.load(std::memory_order_acquire)) {
                Render(out.data(), kPassFrames);
                // Each deadline is 10 ms after the previous one, not after now, so the time spent
                // rendering does not add up to drift.
                next += std::chrono::milliseconds(kPassFrames * 1000 / kMixRate);
                std::this_thread::sleep_until(next);
            }
        });
    }
}

void Mixer::Stop() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
    if (null_) {
        null_->stop.store(true, std::memory_order_release);
        // The thread may be inside Render, so this must not be called with lock_ held, or the join
        // would not end.
        null_->thread.join();
        delete null_;
        null_ = nullptr;
    }
}

int Mixer::AddClient(MixClient client) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int id = nextId_++;
    clients_.push_back({id, std::move(client)});
    return id;
}

void Mixer::RemoveClient(int id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::erase_if(clients_, [id](const ClientSlot& c) { return c.id == id; });
}

int Mixer::AddTick(uint32_t periodMs, Tick tick) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (periodMs == 0) return 0;
    const int id = nextId_++;
    // Converts to frames: 5 ms is 240. The first call comes one whole period after the current
    // frame.
    const uint32_t period = std::max<uint32_t>(1, periodMs * kMixRate / 1000);
    ticks_.push_back({id, period, frames_ + period, std::move(tick)});
    return id;
}

void Mixer::RemoveTick(int id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::erase_if(ticks_, [id](const TickSlot& t) { return t.id == id; });
}

void Mixer::Pump(uint32_t frames) {
    std::vector<float> out(size_t(frames) * channels_);
    Render(out.data(), frames);
    std::lock_guard<std::recursive_mutex> g(lock_);
    captured_.insert(captured_.end(), out.begin(), out.end());
}

std::vector<float> Mixer::TakeCaptured() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<float> out;
    out.swap(captured_);
    return out;
}

uint64_t Mixer::FramesMixed() const {
    std::lock_guard<std::recursive_mutex> g(const_cast<std::recursive_mutex&>(lock_));
    return frames_;
}

void Mixer::Render(float* out, uint32_t frames) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    while (frames > 0) {
        // Ticks due now run first; a tick may add or remove ticks and clients.
        for (size_t i = 0; i < ticks_.size(); ++i) {
            if (ticks_[i].next > frames_) continue;
            // Advanced before the call, and the function copied, because a tick may remove itself
            // or add others and so move the slots.
            ticks_[i].next += ticks_[i].periodFrames;
            Tick fn = ticks_[i].fn;
            fn();
        }
        // If a tick is due in 240 frames, a 480-frame pass shrinks to 240, and the tick runs
        // exactly between two passes.
        uint32_t n = std::min(frames, kPassFrames);
        // A tick falls on a pass boundary: cut the pass there.
        for (const TickSlot& t : ticks_)
            if (t.next > frames_ && t.next - frames_ < n) n = uint32_t(t.next - frames_);
        RunPass(out, n);
        out += size_t(n) * channels_;
        frames -= n;
    }
}

void Mixer::RunPass(float* out, uint32_t frames) {
    std::memset(out, 0, sizeof(float) * frames * channels_);
    // A client may add or remove clients while it runs, which would upset a walk over the live
    // list.
    const std::vector<ClientSlot> clients = clients_;
    for (const ClientSlot& c : clients) c.fn(out, frames, channels_);
    // The clock moves after the clients, so a tick added by one counts from the start of its pass.
    frames_ += frames;
}

}  // namespace audio
