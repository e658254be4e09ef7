/*
 * Opens and closes the XAudio2 engine with its two threads, and plays resident wave data through
 * source voices. OpenDevice starts the engine thread, which creates the engine and mastering
 * voice, starts the stream thread and then sleeps until CloseDevice. Update signals the stream
 * thread once a frame, and both sides top up playlists through QueuePlaylist under the instance's
 * segment lock. A wave instance either submits its whole file as one buffer or, once segment lists
 * are started, queues their entries about a second ahead. XAudio2's callbacks report back through
 * atomics, as they arrive on the engine's own thread.
 */
#include "sound/system/XAudio2Output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "sound/data/SoundLinks.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"
#include "sound/system/StreamLists.h"
#include "sound/system/StreamPlayer.h"

namespace snd {

namespace {
std::atomic<bool> g_failStreamThread{false};
// Not an index into the mix's speakers: an output with this slot takes the low-frequency level
// instead.
constexpr int kLfe = -1;

// Speaker slot of each output channel, by the device's channel count.
int SpeakerSlot(uint32_t channels, uint32_t o) {
    // Four outputs skip slot 2, which the six and eight channel layouts give to their third
    // output.
    static constexpr int k4[4] = {0, 1, 3, 4};
    static constexpr int k6[6] = {0, 1, 2, kLfe, 3, 4};
    static constexpr int k8[8] = {0, 1, 2, kLfe, 3, 4, 5, 6};
    switch (channels) {
        case 4: return k4[o];
        case 6: return k6[o];
        case 8: return k8[o];
        default: return o < 2 ? int(o) : 6;
    }
}
}  // namespace

void SoundSystemXAudio2::FailStreamThreadForTests(bool fail) { g_failStreamThread.store(fail); }

// Joinable is tested besides isOpen because destroying a joinable std::thread terminates the
// program.
SoundSystemXAudio2::~SoundSystemXAudio2() {
    if (isOpen || xaThread_.joinable()) CloseDevice();
}

// Returns 1 on success. It blocks until the engine thread leaves the starting state; the thread
// writes engine_, master_ and failure_ before it stores a new state, so they can be read here
// without a lock. Any failure runs CloseDevice, which copes with a half-made device.
int32_t SoundSystemXAudio2::OpenDevice(void*) {
    threadState_.store(kThreadStarting);
    stopXa_ = false;
    failure_.clear();
    xaThread_ = std::thread([this] { XAudio2ThreadMain(); });
    while (threadState_.load() == kThreadStarting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!(threadState_.load() & kThreadFailed) && StartBase()) {
        stateFlags |= 0x100000;
        xa::XAUDIO2_DEVICE_DETAILS details{};
        if (engine_->GetDeviceDetails(0, &details) == xa::kOk) outputChannels_ = details.OutputFormat.Format.nChannels;
        SetSpeakerMode(4);
        // The stream player and its clock: 4 beats at 120 a minute.
        SND_CreateStreamPlayer(engine_);
        if (StreamPlayer* p = SND_GetStreamPlayer()) p->CreateClockVoice(48000, 120.0f);
        isOpen = 1;
        return 1;
    }
    if (!failure_.empty()) std::fprintf(stderr, "%s", failure_.c_str());
    CloseDevice();
    return 0;
}

void SoundSystemXAudio2::XAudio2ThreadMain() {
    int32_t state = kThreadStarting;
    xa::IXAudio2* engine = nullptr;
    if (xa::XAudio2Create(&engine) != xa::kOk || engine->Initialize(0, 0) != xa::kOk) {
        // Failure bits are added to the starting state, and that bit is masked off when the state
        // is published: no device gives 1 + 8 + 0x10 = 0x19, stored as 0x18.
        state += kThreadFailed;
        engine = nullptr;
    }
    uint32_t devices = 0;
    if (engine && (engine->GetDeviceCount(&devices) != xa::kOk || devices == 0)) {
        state += kThreadFailed | kThreadNoDevice;
        engine->Release();
        engine = nullptr;
    }
    if (engine && engine->CreateMasteringVoice(&master_, xa::kDefaultChannels, 48000) != xa::kOk) {
        state += kThreadFailed | kThreadNoMasteringVoice;
        master_ = nullptr;
    }
    if (state != kThreadStarting) {
        char text[1024];
        std::snprintf(text, sizeof text, "[Sound]: XAudio2 Initialization Failed: %s",
                      (state & kThreadNoDevice)           ? "No Sound Device\n"
                      : (state & kThreadNoMasteringVoice) ? "Master Voice Creation Failed\n"
                                                          : "Check DirectX Version\n");
        failure_ = text;
        // After a failed mastering voice the engine still exists; handing it over lets CloseDevice
        // release it.
        engine_ = engine;
        threadState_.store(state & ~kThreadStarting);
        return;
    }
    engine_ = engine;
    streamLimit_ = maxStreams;
    // The lists must exist before the stream thread starts, since its first pass already services
    // them.
    SND_InitStreamLists(maxStreams);
    // A stream thread that cannot start fails the open instead of leaving
    // it waiting.
    if (!StartStreamThread()) {
        failure_ = "[Sound]: XAudio2 Initialization Failed: the audio stream thread did not start\n";
        threadState_.store(kThreadFailed);
        return;
    }
    threadState_.store(kThreadRunning);
    std::unique_lock<std::mutex> g(wakeLock_);
    // The predicate covers spurious wakes and a stop that was set before the wait began.
    wake_.wait(g, [this] { return stopXa_; });
    engine_->StopEngine();
    threadState_.store(kThreadEnded);
}

bool SoundSystemXAudio2::StartStreamThread() {
    if (g_failStreamThread.load()) return false;
    // Both flags are reset so that a device opened again after a close does not inherit the old
    // stop.
    stopStream_ = false;
    streamSignal_ = false;
    streamThread_ = std::thread([this] { StreamThreadMain(); });
    return true;
}

void SoundSystemXAudio2::StreamThreadMain() {
    std::unique_lock<std::mutex> g(streamLock_);
    while (!stopStream_) {
        // A signal that arrived during the previous pass is still set, so the wait returns at
        // once. After a stop one last pass still runs, so what it touches must live until
        // StopStreamThread returns.
        streamWake_.wait_for(g, std::chrono::milliseconds(20), [this] { return stopStream_ || streamSignal_; });
        const bool signalled = streamSignal_;
        // Taken before the pass. If signal 6 arrives while signal 5 is being served, 5 is stored
        // afterwards and StreamCaughtUp stays false until another pass has run.
        const uint64_t signals = streamSignals_;
        streamSignal_ = false;
        // The streams are serviced unlocked, so Update can signal without waiting for file reads.
        g.unlock();
        // Update promotes before it signals; a pass woken by the timeout has to do it itself.
        if (!signalled) SND_PromoteStreams();
        SND_ServiceStreams();
        prefetch.ReadStep();
        g.lock();
        streamSignalsServed_.store(signals, std::memory_order_release);
        streamPasses_.fetch_add(1);
    }
}

void SoundSystemXAudio2::StopStreamThread() {
    if (!streamThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> g(streamLock_);
        stopStream_ = true;
    }
    streamWake_.notify_all();
    streamThread_.join();
}

// The order matters. The stream thread is joined before the player and the lists it works on go
// away. The mastering voice can be destroyed only when no other voice sends to it. The engine
// thread calls StopEngine on its way out, so it is joined before the engine is released.
void SoundSystemXAudio2::CloseDevice() {
    isOpen = 0;
    StopStreamThread();
    SND_DestroyStreamPlayer();
    ShutdownBase();
    SND_FreeStreamLists();
    if (master_) {
        master_->DestroyVoice();
        master_ = nullptr;
    }
    if (xaThread_.joinable()) {
        {
            std::lock_guard<std::mutex> g(wakeLock_);
            stopXa_ = true;
        }
        wake_.notify_all();
        xaThread_.join();
    }
    if (engine_) {
        engine_->Release();
        engine_ = nullptr;
    }
}

int32_t SoundSystemXAudio2::Update(uint32_t frameMask) {
    if (!SoundSystem::Update(frameMask)) return 0;
    // maxStreams may change while the device is open; the lists follow at the next frame.
    if (maxStreams != streamLimit_) {
        streamLimit_ = maxStreams;
        SND_ResizeStreamLists(maxStreams);
    }
    if (StreamPlayer* p = SND_GetStreamPlayer()) p->TakeStreamMode(switchTable.get());
    SND_PromoteStreams();
    {
        std::lock_guard<std::mutex> g(streamLock_);
        streamSignal_ = true;
        ++streamSignals_;
    }
    streamWake_.notify_all();
    return 1;
}

// Zero is full volume, so the master level can attenuate but never boost.
void SoundSystemXAudio2::ApplyMasterLevel(int32_t level) {
    SoundSystem::ApplyMasterLevel(level);
    if (masterLevel > 0) masterLevel = 0;
}

// Lowers the requested mode to what the device's channels allow: mode 4 becomes 1 on stereo and
// stays 4 on six channels, and a mode above 4 needs eight channels, else it ends at 4 or lower.
void SoundSystemXAudio2::SetSpeakerMode(uint32_t mode) {
    const uint32_t ch = outputChannels_;
    uint32_t allowed = 0;
    if (ch >= 2) allowed = 1;
    if (ch >= 3) allowed = 2;
    if (ch >= 4) allowed = 3;
    if (ch >= 6) allowed = 4;
    if (mode > 4 && ch >= 8) allowed = mode;
    speakerMode = std::min(mode, allowed);
}

std::unique_ptr<OutputBus> SoundSystemXAudio2::AllocateOutputBus() { return SND_CreateOutputBusXA2(); }

SoundData* SoundSystemXAudio2::AllocateSoundData(uint32_t kind) {
    if (kind == 1 || kind == 2 || kind == 10) return new WaveData(kind);
    return SoundSystem::AllocateSoundData(kind);
}

SoundInstance* SoundSystemXAudio2::AllocateInstance(SoundData& data, bool withStreamClient) {
    // A descriptor answers its first file's format too: only wave data
    // itself is played by a stream or wave instance.
    if (data.kind == 1 || data.kind == 2 || data.kind == 10) {
        // A stream client takes precedence, even when the data's own file is resident.
        if (withStreamClient) return SND_CreateSequenceStreamInstanceXA2();
        if (const SoundFile* f = data.GetSoundFile(); f && f->IsStreamed()) return SND_CreateStreamInstanceXA2();
        return SND_CreateWaveInstanceXA2();
    }
    return SoundSystem::AllocateInstance(data, false);
}

// ---- the wave instance ----

XA2WaveInstanceBase::~XA2WaveInstanceBase() { DestroyVoice(); }

const SoundFile* XA2WaveInstanceBase::BoundFile() const { return data ? data->GetSoundFile() : nullptr; }

const SoundFile* XA2WaveInstanceBase::GetFormat() const {
    if (!segmentsStarted) return BoundFile();
    return playingFile_.load(std::memory_order_acquire);
}

// Hands out the contexts as a ring. QueuePlaylist keeps at most kContexts - 1 buffers in the
// voice, and a voice plays them in order, so the slot reused here belongs to a buffer that has
// already ended.
void* XA2WaveInstanceBase::NextContext(const SoundFile* file) {
    Context& c = contexts_[contextIndex_];
    contextIndex_ = (contextIndex_ + 1) % kContexts;
    c.file = file;
    return &c;
}

// Runs on XAudio2's thread and must not block, hence a bare atomic store. Submit sets no context,
// so a whole-file buffer changes nothing here.
void XA2WaveInstanceBase::OnBufferStart(void* context) {
    if (const auto* c = static_cast<const Context*>(context); c && c->file)
        playingFile_.store(c->file, std::memory_order_release);
}

// Finds the entry to queue from and stores the cursor, but does not consume it: segmentSpare, the
// bytes of the entry already used, is advanced by the caller. Until it reaches the entry's length,
// the same entry is returned again.
XA2WaveInstanceBase::Segment XA2WaveInstanceBase::NextSegment() {
    const uint32_t block = format_.Format.nBlockAlign;
    uint32_t list = segmentCurrent & 1, at = segmentConsumed;
    bool switched = false;
    Segment found;
    for (;;) {
        if (at >= segmentList[list].size()) {
            // Lists being replaced by the game thread: wait for them, never
            // go round to a list already played.
            if (switched || segmentList[1 - list].empty()) break;
            switched = true;
            list = 1 - list;
            at = 0;
            segmentSpare = 0;
            continue;
        }
        const SegmentEntry& e = segmentList[list][at];
        if (!e.data && e.length == 0) {
            found.end = true;
            break;
        }
        const SoundFile* f = e.data ? e.data->GetSoundFile() : nullptr;
        // A gap is silence in the voice's own format.
        const bool plays = !e.data || (f && f->channels == format_.Format.nChannels &&
                                       f->samplesPerSec == format_.Format.nSamplesPerSec);
        // Cut to whole frames: with 4-byte stereo frames, 1002 bytes become 1000. Without this a
        // buffer could end in the middle of a frame.
        const uint32_t length = block && plays ? (f ? std::min(e.length, f->length) : e.length) / block * block : 0;
        if (segmentSpare >= length) {
            ++at;
            segmentSpare = 0;
            continue;
        }
        found = {f, e.data, length, false};
        break;
    }
    // Stored even when nothing was found, so the next call resumes here and sees entries added
    // since.
    segmentCurrent = list;
    segmentConsumed = at;
    return found;
}

bool XA2WaveInstance::Bind(SoundSystem& system, SoundData& d) {
    auto* wave = dynamic_cast<WaveData*>(&d);
    // Data without decoded samples is refused, since Submit plays straight from them.
    return wave && !wave->Samples().empty() && BindFormat(system, d) && CreateVoice();
}

bool XA2WaveInstanceBase::BindFormat(SoundSystem& system, SoundData& d) {
    system_ = dynamic_cast<SoundSystemXAudio2*>(&system);
    const SoundFile* f = d.GetSoundFile();
    if (!system_ || !f || f->channels == 0 || f->channels > kMaxChannels) return false;
    sampleRate = f->samplesPerSec;
    channelCount = f->channels;
    xa::WAVEFORMATEX& w = format_.Format;
    // 16-bit PCM: stereo at 48000 gives 192000 bytes a second and 4-byte frames. The final 22 is
    // the size of the extensible fields that follow the basic header.
    w = {xa::kFormatExtensible, f->channels, f->samplesPerSec, f->samplesPerSec * f->channels * 2u,
         uint16_t(f->channels * 2), 16, 22};
    format_.wValidBitsPerSample = 16;
    format_.dwChannelMask = f->channelMask;
    format_.SubFormat = xa::SubFormatOf(xa::kFormatPcm);
    return true;
}

bool XA2WaveInstanceBase::CreateVoice() {
    xa::IXAudio2* engine = system_->Engine();
    if (!engine) return false;
    if (engine->CreateSourceVoice(&voice_, &format_.Format, 8, 4.0f, this) != xa::kOk) return false;
    // A new voice plays unpitched, unfiltered and into the mastering voice.
    frequencyRatio_ = 1.0f;
    // ComputeGains sends pitch and filter only when they differ from these cached values. Left
    // over from the old voice, they would keep the new one from getting its settings.
    filterCutoff_ = 0;
    ++voiceSerial_;
    return true;
}

void XA2WaveInstanceBase::DestroyVoice() {
    if (!voice_) return;
    // XAudio2 returns from this only when the voice is out of use, so no late OnBufferEnd can take
    // the count below the zero set afterwards.
    voice_->DestroyVoice();
    voice_ = nullptr;
    buffersInFlight_.store(0);
}

// Queues the whole file as one buffer that starts at fromFrame. XAudio2 reads the samples in
// place, so the data must outlive the voice or its buffers. A start at or past the end queues
// nothing.
void XA2WaveInstance::Submit(uint32_t fromFrame) {
    auto* wave = static_cast<WaveData*>(data);
    const std::vector<int16_t>& s = wave->Samples();
    const uint32_t frames = uint32_t(s.size() / channelCount);
    if (!voice_ || fromFrame >= frames) return;
    xa::XAUDIO2_BUFFER b{};
    b.Flags = xa::kEndOfStream;
    b.AudioBytes = uint32_t(s.size() * 2);
    b.pAudioData = reinterpret_cast<const uint8_t*>(s.data());
    b.PlayBegin = fromFrame;
    if (looping) {
        b.LoopCount = xa::kLoopInfinite;
        b.LoopBegin = fromFrame;
    }
    // Cleared before the submit, as the end can be reported from the engine's thread at any moment
    // after it.
    ended_.store(false);
    // Counted first for the same reason: OnBufferEnd may run before the submit returns. A failed
    // submit takes the count back.
    buffersInFlight_.fetch_add(1);
    if (voice_->SubmitSourceBuffer(&b) != xa::kOk) buffersInFlight_.fetch_sub(1);
    startFrame_ = fromFrame;
    xa::XAUDIO2_VOICE_STATE st;
    voice_->GetState(&st);
    // The voice's counter need not be at zero, so positions are measured from its value now:
    // startFrame_ plus the frames played since.
    playedBase_ = st.SamplesPlayed;
}

void XA2WaveInstance::Start(int32_t loop) {
    MarkPlaying(loop);
    // An emulated sound has no voice; it is marked as playing and nothing more.
    if (emulated) return;
    if (paused_) {
        // Started from the beginning: at once unless still suspended, else
        // when the suspension ends.
        resumeFrame_ = 0;
        if (suspendReasons) return;
        paused_ = false;
        if (!CreateVoice()) return;
    }
    if (!voice_) return;
    // A new voice mixes at full volume and unpanned until its gains are
    // set: the mixer may run before the next frame's update does it.
    if (owner) ComputeGains(*owner);
    if (segmentsStarted) {
        StartPlaylist();
        return;
    }
    Submit(0);
    voice_->Start(0);
}

// The stream thread calls ServiceStream on registered instances, so this one has to leave the list
// before its members are destroyed.
XA2WaveInstance::~XA2WaveInstance() { UnregisterStream(this); }

void XA2WaveInstance::Stop() {
    // Out of the playlist list first: no service runs with it after this.
    UnregisterStream(this);
    playlist_ = false;
    if (voice_) {
        // Stopped before the flush, because a running voice keeps the buffer it is playing.
        voice_->Stop(0);
        voice_->FlushSourceBuffers();
    }
    ended_.store(true);
    MarkStopped();
    // RestartSegments starts a playlist while playState is kPlaying, so the rewind has to follow
    // MarkStopped.
    if (segmentsStarted) RestartSegments(0);
}

// Rewinds the cursor and, for a sound already playing its data, switches over to the lists. The
// lock is released before StartPlaylist, which takes it again; for the same reason a caller must
// not hold LockSegments.
int32_t XA2WaveInstance::RestartSegments(int32_t) {
    {
        std::lock_guard<std::mutex> g(segmentLock_);
        ResetSegmentCursor();
        playlistEnded_ = false;
        streamState.store(0, std::memory_order_release);
    }
    // Lists set after the start: what the data queued gives way to them.
    if (playState == kPlaying && voice_ && !playlist_) StartPlaylist();
    return 1;
}

void XA2WaveInstance::StartPlaylist() {
    if (!voice_) return;
    UnregisterStream(this);
    playlist_ = false;
    if (buffersInFlight_.load(std::memory_order_acquire) > 0) {
        // A flush keeps the buffer being played: a new voice starts clean.
        voice_->Stop(0);
        DestroyVoice();
        if (!CreateVoice()) return;
        // The base version is enough here: the lists are queued below, once the counters are
        // reset.
        if (owner) XA2WaveInstanceBase::ComputeGains(*owner);
    }
    {
        std::lock_guard<std::mutex> g(segmentLock_);
        playlistEnded_ = false;
        queuedFrames_ = 0;
        startFrame_ = 0;
        ended_.store(false);
        ForgetPlayingFile();
        xa::XAUDIO2_VOICE_STATE st;
        voice_->GetState(&st);
        playedBase_ = st.SamplesPlayed;
        streamState.store(0, std::memory_order_release);
        // The first second is queued before the voice starts and before the stream thread can see
        // the instance, so playback does not begin on an empty voice.
        QueuePlaylist();
    }
    playlist_ = true;
    // A full list leaves it to the frames.
    RegisterStream(this, 1);
    voice_->Start(0);
}

// The stream thread's way in; ServicePlaylist is the frame's. Both take the segment lock, so an
// entry is not queued twice.
void XA2WaveInstance::ServiceStream() {
    if (!playlist_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> g(segmentLock_);
    QueuePlaylist();
}

// Called with segmentLock_ held. At 48000 Hz ahead is 48000 frames, so with 12000 played it queues
// until 60000 have been submitted. It stops earlier when the contexts run out, the lists have
// nothing more yet, or the end record is queued.
void XA2WaveInstance::QueuePlaylist() {
    const uint32_t block = format_.Format.nBlockAlign;
    if (!voice_ || playlistEnded_ || block == 0) return;
    const uint64_t ahead = uint64_t(sampleRate) * kPlaylistAheadMs / 1000;
    const uint64_t played = uint64_t(std::max<int64_t>(PlayedSinceBase(), 0));
    while (queuedFrames_ < played + ahead && buffersInFlight_.load(std::memory_order_acquire) < int32_t(kContexts) - 1) {
        const Segment seg = NextSegment();
        if (seg.length == 0 && !seg.end) break;
        const uint8_t* bytes = nullptr;
        uint32_t n = block;  // the end record: one silent frame carries the end of the stream
        if (seg.file) {
            const auto* wave = dynamic_cast<const WaveData*>(seg.data);
            const std::vector<int16_t>* samples = wave && !seg.file->IsStreamed() ? &wave->Samples() : nullptr;
            const uint32_t have = samples ? std::min<uint32_t>(seg.length, uint32_t(samples->size() * 2)) / block * block : 0;
            // Also reached when the decoded copy is shorter than the entry. With a length of 1000
            // bytes and 800 decoded, the first round queues 800; the next finds 800 <= 800 and
            // marks the entry as used up.
            if (have <= segmentSpare) {
                // Nothing of it in memory (a streamed entry among resident ones): passed over.
                if (!samples) std::fprintf(stderr, "[Sound] %08X: a streamed entry in a list of resident ones is passed over\n", seg.file->key);
                segmentSpare = seg.length;
                continue;
            }
            bytes = reinterpret_cast<const uint8_t*>(samples->data()) + segmentSpare;
            n = have - segmentSpare;
        } else {
            // A long gap is cut into pieces of at most the look-ahead: 3 seconds at 48000 Hz
            // become three buffers of 48000 frames.
            if (!seg.end) n = std::min(seg.length - segmentSpare, uint32_t(std::max<uint64_t>(ahead, 1)) * block);
            if (silence_.size() * 2 < n) silence_.assign(n / 2, 0);
            bytes = reinterpret_cast<const uint8_t*>(silence_.data());
        }
        xa::XAUDIO2_BUFFER b{};
        b.Flags = seg.end ? xa::kEndOfStream : 0;
        b.AudioBytes = n;
        b.pAudioData = bytes;
        b.pContext = NextContext(seg.file);
        buffersInFlight_.fetch_add(1);
        // After a failed submit the cursor has not moved, so the next service offers the same
        // entry again.
        if (voice_->SubmitSourceBuffer(&b) != xa::kOk) {
            buffersInFlight_.fetch_sub(1);
            break;
        }
        queuedFrames_ += n / block;
        if (seg.end) {
            // Later calls return at once; the voice reports the end itself when it has played this
            // buffer.
            playlistEnded_ = true;
            streamState.store(4, std::memory_order_release);
            break;
        }
        // The cursor stays on the entry queued last, as a stream reader's does.
        segmentSpare += n;
    }
}

void XA2WaveInstance::ComputeGains(SoundSystem& system) {
    XA2WaveInstanceBase::ComputeGains(system);
    ServicePlaylist();
}

void XA2WaveInstance::ServicePlaylist() {
    if (!playlist_.load(std::memory_order_acquire) || playState != kPlaying) return;
    std::lock_guard<std::mutex> g(segmentLock_);
    QueuePlaylist();
}

// While paused this only moves the frame to resume from. Otherwise the voice is replaced, which
// drops the buffer being played. At 48000 Hz, a seek to 2.0 seconds in a file of 48000 frames
// lands on 47998.
void XA2WaveInstance::SeekSeconds(float seconds) {
    if (segmentsStarted) return;
    if (paused_ && sampleRate != 0) {
        const SoundFile* f = BoundFile();
        const uint32_t frames = f ? f->FrameCount() : 0;
        resumeFrame_ = std::min(uint32_t(std::clamp(seconds, 0.0f, 1e9f) * float(sampleRate)),
                                frames >= 2 ? frames - 2 : 0);
        return;
    }
    if (!voice_ || sampleRate == 0) return;
    const bool wasPlaying = playState == kPlaying;
    voice_->Stop(0);
    DestroyVoice();
    if (!CreateVoice()) return;
    ComputeGains(*owner);
    // A seek past the end lands on the last two samples (the start below two).
    const SoundFile* f = BoundFile();
    const uint32_t frames = f ? f->FrameCount() : 0;
    const uint32_t last = frames >= 2 ? frames - 2 : 0;
    Submit(std::min(uint32_t(std::clamp(seconds, 0.0f, 1e9f) * float(sampleRate)), last));
    if (wasPlaying) voice_->Start(0);
}

// Needs a voice. A counter below the base gives a negative result, which the queueing and pausing
// code raises to 0.
int64_t XA2WaveInstanceBase::PlayedSinceBase() const {
    xa::XAUDIO2_VOICE_STATE st;
    voice_->GetState(&st);
    return int64_t(st.SamplesPlayed - playedBase_);
}

// Gives -1 without a voice. For a looping file of 48000 frames, 100000 played from the start
// answer 4000, or 100000 when raw.
int64_t XA2WaveInstanceBase::GetPositionSamples(bool raw) {
    if (!voice_) return -1;
    const int64_t p = int64_t(startFrame_) + PlayedSinceBase();
    const SoundFile* f = BoundFile();
    if (!raw && looping && f && f->FrameCount()) return p % f->FrameCount();
    return p;
}

uint32_t XA2WaveInstanceBase::QueryPlaying() const {
    if (suspendReasons) return kActivitySuspended;
    if (playState != kPlaying) return 0;
    // Without a voice nothing would ever set ended_, so an emulated sound counts as playing for as
    // long as its state says so.
    if (emulated) return kActivityPlaying;
    return Finished() ? 0 : kActivityPlaying;
}

void XA2WaveInstance::PauseOutput(uint32_t) {
    if (!voice_ || paused_) return;
    if (playlist_) {
        // The queued entries wait in the voice.
        voice_->Stop(0);
        return;
    }
    voice_->Stop(0);
    // Past the end a looping sound wraps; any other stays at its end.
    const SoundFile* f = BoundFile();
    const uint64_t frames = f ? f->FrameCount() : 0;
    // Worked out before the voice is destroyed, since the played count comes from it.
    uint64_t at = uint64_t(startFrame_) + uint64_t(std::max<int64_t>(PlayedSinceBase(), 0));
    if (frames && at >= frames) at = looping ? at % frames : frames;
    resumeFrame_ = uint32_t(at);
    voice_->FlushSourceBuffers();
    DestroyVoice();
    paused_ = true;
}

// Without paused_ set the voice still exists, as after pausing a playlist, and just runs on.
// Otherwise a new voice is made, given its gains and then its buffer, so that it is not heard at
// full volume first.
void XA2WaveInstance::ResumeOutput(uint32_t) {
    if (!paused_) {
        if (voice_ && playState == kPlaying) voice_->Start(0);
        return;
    }
    paused_ = false;
    if (emulated || !CreateVoice()) return;
    if (owner) ComputeGains(*owner);
    const SoundFile* f = BoundFile();
    // A sound that had played to its end stays ended: nothing is queued.
    if (!f || resumeFrame_ >= f->FrameCount()) {
        ended_.store(true);
        startFrame_ = resumeFrame_;
        return;
    }
    Submit(resumeFrame_);
    if (playState == kPlaying) voice_->Start(0);
}

int64_t XA2WaveInstance::GetPositionSamples(bool raw) {
    if (paused_) return resumeFrame_;
    return XA2WaveInstanceBase::GetPositionSamples(raw);
}

void XA2WaveInstance::SetEmulated(int32_t on) {
    // The lists play on the voice's clock alone.
    if ((on != 0) == (emulated != 0) || segmentsStarted) return;
    if (on) {
        // From here on the position is unknown, and GetPositionSamples answers -1 unless the sound
        // is paused.
        DestroyVoice();
        emulated = 1;
        return;
    }
    emulated = 0;
    if (paused_) return;  // the resume makes the voice
    if (CreateVoice() && playState == kPlaying) {
        Submit(0);
        voice_->Start(0);
    }
}

void XA2WaveInstanceBase::ComputeGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    ComputeSpeakerGains(system);
    // The gains above are worked out even without a voice, so they stay current for emulated and
    // paused sounds.
    if (!voice_) return;
    const float ratio = pitch * framePitch;
    if (std::fabs(ratio - frequencyRatio_) > 1e-7f) {
        frequencyRatio_ = ratio;
        voice_->SetFrequencyRatio(ratio, xa::kCommitNow);
    }
    if ((flags & kLowPassRequested) && uint32_t(frameGainExtra) != filterCutoff_) {
        // frameGainExtra is used as the cut-off in Hz. At 48000 Hz a cut-off of 1000 gives 2 x
        // sin(pi / 48), about 0.13. From a sixth of the rate, here 8000, the formula would reach
        // 1.0 or more, so the filter is set fully open.
        filterCutoff_ = uint32_t(frameGainExtra);
        // The flag stays once set: a frame without a cut-off opens the filter.
        const float f = filterCutoff_ != 0 && sampleRate > 6 * filterCutoff_
                            ? 2.0f * std::sin(float(M_PI) * float(filterCutoff_) / float(sampleRate))
                            : 1.0f;
        const xa::XAUDIO2_FILTER_PARAMETERS p{0, f, 1.0f / std::max(system.filterResonanceFactor, 0.01f)};
        voice_->SetFilterParameters(&p, xa::kCommitNow);
    }
    const int32_t g = frameGain + volume;
    const uint32_t out = system_->OutputChannels();
    std::vector<float> m(size_t(out) * channelCount);
    for (uint32_t s = 0; s < channelCount; ++s) {
        const ChannelMix mix = MixOf(s, system);
        for (uint32_t o = 0; o < out; ++o) {
            const int slot = SpeakerSlot(out, o);
            // Levels are in millibels, so adding them multiplies the gains. The low-frequency
            // output takes its own level, without mix.level.
            const int32_t mB = slot == kLfe ? mix.lowFrequency : mix.level + mix.speakers[slot];
            // XAudio2 expects the sources of one output side by side: with a stereo source,
            // channel 1 into output 4 is entry 4 x 2 + 1 = 9.
            m[o * channelCount + s] = SND_MillibelsToLinear(SND_ClampLevel(mB));
        }
    }
    finalGain = g;
    finalFrequency = uint32_t(float(sampleRate) * ratio);
    // The voice's volume carries just the master level; the levels per speaker are in the matrix.
    voice_->SetVolume(SND_MillibelsToLinear(system.GetMasterLevel()), xa::kCommitNow);
    voice_->SetOutputMatrix(system_->MasteringVoice(), channelCount, out, m.data(), xa::kCommitNow);
}

// Leaves the stream list first, so that no service touches the voice while it is destroyed.
// CanDelete answers 1 only once the voice is gone.
void XA2WaveInstance::Release() {
    UnregisterStream(this);
    playlist_ = false;
    if (voice_) voice_->Stop(0);
    DestroyVoice();
    SoundInstance::Release();
}

}  // namespace snd
