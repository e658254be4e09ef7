/*
 * Streams a wave file, or a run of segment lists, into an XAudio2 source voice through a ring of
 * four buffers. Restart sets the read position and enters the stream lists; ServiceStream then
 * decodes into free ring buffers, submits them and starts the voice once one is queued. lock_
 * covers the voice, the ring and the read position, and segmentLock_ is taken inside it for the
 * segment cursor. Stopping, seeking, emulation and release call Detach before taking lock_,
 * because Detach waits for a service pass that may itself need lock_.
 */
#include "sound/data/voices/XA2StreamVoice.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "sound/data/SoundLinks.h"
#include "sound/system/SoundFile.h"

namespace snd {

namespace {
std::mutex g_largeKeysLock;
std::vector<uint32_t> g_largeKeys = {0x31100D1E, 0x0DC020A1};
}  // namespace

SoundInstance* SND_CreateStreamInstanceXA2() { return new XA2StreamVoice; }

// Replaces the whole list. Bind looks a key up once to size the ring, so streams already bound
// keep their buffers.
void SND_SetLargeStreamBufferKeys(std::vector<uint32_t> keys) {
    std::lock_guard<std::mutex> g(g_largeKeysLock);
    g_largeKeys = std::move(keys);
}

bool SND_TakesLargeStreamBuffers(uint32_t key) {
    std::lock_guard<std::mutex> g(g_largeKeysLock);
    return std::find(g_largeKeys.begin(), g_largeKeys.end(), key) != g_largeKeys.end();
}

XA2StreamVoice::~XA2StreamVoice() {
    Detach();
    std::lock_guard<std::mutex> g(lock_);
    DestroyVoice();
}

// The order matters: the stop request makes a pass that has not begun its work return early,
// leaving the lists prevents new passes, and the wait covers one already under way. Calling this
// with lock_ held could wait forever, as ServiceStream takes lock_ before it returns. Restart
// clears the request again.
void XA2StreamVoice::Detach() {
    stopRequested.store(1, std::memory_order_release);
    UnregisterStream(this);
    // A pass that took this instance before it left the lists drops it
    // only after its service returned.
    while (pendingCount.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}

bool XA2StreamVoice::Bind(SoundSystem& system, SoundData& d) {
    const SoundFile* f = d.GetSoundFile();
    if (!f || !f->decoder || !BindFormat(system, d) || !CreateVoice()) return false;
    const uint32_t perChannel =
        SND_TakesLargeStreamBuffers(f->key) ? kLargeBufferBytesPerChannel : kBufferBytesPerChannel;
    // Two bytes per sample: 19208 bytes are 9604 frames, and a stereo ring buffer then holds 19208
    // samples.
    bufferFrames_ = perChannel / 2;
    for (auto& b : ring_) b.assign(size_t(bufferFrames_) * f->channels, 0);
    return true;
}

void XA2StreamVoice::Restart(uint32_t fromFrame) {
    const SoundFile* f = BoundFile();
    {
        std::lock_guard<std::mutex> g(lock_);
        if (voice_) {
            voice_->Stop(0);
            voice_->FlushSourceBuffers();
            // The voice lives on through this restart, so what it has played moves into
            // playedBase_. Callers that create a new voice set playedBase_ to 0 first.
            playedBase_ += uint64_t(PlayedSinceBase());
        }
        const uint32_t frames = f ? f->FrameCount() : 0;
        startFrame_ = std::min(fromFrame, frames);
        // The stream restarts at the piece holding the position; its first
        // buffer plays from the position on.
        const uint32_t piece = std::max(1u, std::min(bufferFrames_, frames));
        // With pieces of 9604 frames, frame 20000 gives piece start 19208 and 792 frames to skip;
        // at 4 bytes a frame, reading begins at byte 76832. The lower limit of 1 on the piece
        // keeps an empty file from dividing by zero.
        const uint32_t pieceStart = startFrame_ - startFrame_ % piece;
        playBegin_ = startFrame_ - pieceStart;
        readOffset_ = pieceStart * (f ? f->BlockAlign() : 0);
        loop_ = looping != 0;
        voiceStarted_ = false;
        ended_.store(false, std::memory_order_release);
        cutShort_.store(false, std::memory_order_release);
        streamState.store(0, std::memory_order_release);
        // Takes back Detach's request; while it is set, ServiceStream returns without queuing
        // anything.
        stopRequested.store(0, std::memory_order_release);
        streaming_.store(voice_ != nullptr, std::memory_order_release);
        fileQueued_ = false;
        ForgetPlayingFile();
        std::lock_guard<std::mutex> s(segmentLock_);
        ResetSegmentCursor();
    }
    // lock_ is free again from here on, which the direct ServiceStream call needs, as it takes the
    // same non-recursive mutex.
    if (!voice_) return;
    RegisterStream(this, 2);
    // A prefetched head is in memory: fill from it now, not a pass later.
    if (f && f->HasPrefetchedHead(kBufferFrames * f->BlockAlign())) ServiceStream();
}

void XA2StreamVoice::Start(int32_t loop) {
    MarkPlaying(loop);
    // Only the playing mark is kept while emulated; SetEmulated(0) sees it and restarts the
    // stream.
    if (emulated) return;
    // Gains before the first buffer, as for a resident wave.
    if (voice_ && owner) ComputeGains(*owner);
    Restart(0);
}

void XA2StreamVoice::ServiceSegments() {
    std::lock_guard<std::mutex> s(segmentLock_);
    const uint32_t block = format_.Format.nBlockAlign;
    while (block && buffersInFlight_.load(std::memory_order_acquire) < int32_t(kBufferCount)) {
        std::vector<int16_t>& buf = ring_[next_];
        const Segment seg = NextSegment();
        // An empty segment that is not the end means there is nothing to queue now; the next pass
        // asks again.
        if (seg.length == 0 && !seg.end) break;
        // The end record: one silent frame carries the end of the stream.
        uint32_t bytes = block;
        if (!seg.end) {
            // segmentSpare counts the bytes of this segment already queued. A 100000-byte segment
            // through 38416-byte buffers goes out as 38416, 38416 and 23168. Reads are cut to
            // whole blocks, so a partial block is never submitted from a file.
            bytes = std::min<uint32_t>(uint32_t(buf.size() * 2), seg.length - segmentSpare);
            if (seg.file) bytes = const_cast<SoundFile*>(seg.file)->Read(segmentSpare, buf.data(), bytes) / block * block;
            if (bytes == 0) {
                CutShort(seg.file, segmentSpare);
                break;
            }
        }
        if (!seg.file) std::fill_n(buf.data(), bytes / 2, int16_t(0));
        // A refused buffer leaves segmentSpare where it was, so the same bytes are read again on a
        // later pass.
        if (!Submit(bytes, seg.end, 0, seg.file) || seg.end) break;
        segmentSpare += bytes;
        if (segmentSpare >= seg.length) {
            ++segmentConsumed;
            segmentSpare = 0;
        }
    }
}

bool XA2StreamVoice::Submit(uint32_t bytes, bool last, uint32_t playBegin, const SoundFile* file) {
    xa::XAUDIO2_BUFFER b{};
    b.Flags = last ? xa::kEndOfStream : 0;
    b.AudioBytes = bytes;
    b.pAudioData = reinterpret_cast<const uint8_t*>(ring_[next_].data());
    b.PlayBegin = playBegin;
    b.pContext = NextContext(file);
    // XAudio2 runs its callbacks on a thread of its own, so the buffer is counted before the voice
    // can see it; a refusal takes the count back.
    const int32_t held = buffersInFlight_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (voice_->SubmitSourceBuffer(&b) != xa::kOk) {
        buffersInFlight_.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    if (held > mostQueued_.load(std::memory_order_relaxed)) mostQueued_.store(held, std::memory_order_release);
    queued_.fetch_add(1, std::memory_order_acq_rel);
    // Moves on only after success, so a refused buffer is filled again.
    next_ = (next_ + 1) % kBufferCount;
    // State 4 ends refilling: ServiceStream returns early until Restart or ResyncWritePosition
    // puts it back to 0.
    if (last) streamState.store(4, std::memory_order_release);
    return true;
}

void XA2StreamVoice::CutShort(const SoundFile* f, uint32_t at) {
    // A failed read ends the stream after what is already queued: said
    // once, with the key, as the entry's container may have closed under it.
    if (f) std::fprintf(stderr, "[Sound] %08X: a stream read came back short at byte %u\n", f->key, at);
    // No queued buffer carries the end-of-stream flag in this case, so cutShort_ lets Finished
    // report the end once the queue has drained.
    streamState.store(4, std::memory_order_release);
    cutShort_.store(true, std::memory_order_release);
}

int32_t XA2StreamVoice::RestartSegments(int32_t) {
    bool requeue = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Copied under the lock and acted on after it, because Restart takes lock_ itself.
        requeue = fileQueued_;
        std::lock_guard<std::mutex> s(segmentLock_);
        ResetSegmentCursor();
    }
    // Lists set after the start: what the file queued gives way to them.
    if (requeue && voice_ && playState == kPlaying) Restart(0);
    return 1;
}

void XA2StreamVoice::ResyncWritePosition() {
    // What is queued plays on; the reader goes on from the cursor the
    // lists' owner set.
    std::lock_guard<std::mutex> g(lock_);
    // A stream that reached its end record may read on, but one cut short by a failed read stays
    // ended.
    if (streamState.load(std::memory_order_acquire) >= 4 && !cutShort_.load(std::memory_order_acquire))
        streamState.store(0, std::memory_order_release);
}

void XA2StreamVoice::ServiceStream() {
    std::lock_guard<std::mutex> g(lock_);
    const SoundFile* f = BoundFile();
    if (!voice_ || !f || !streaming_.load(std::memory_order_acquire) ||
        stopRequested.load(std::memory_order_acquire) != 0 || streamState.load(std::memory_order_acquire) >= 4)
        return;
    bool lists = false;
    {
        // Held only to read the flag, since ServiceSegments locks the same mutex itself.
        std::lock_guard<std::mutex> s(segmentLock_);
        lists = segmentsStarted;
    }
    if (lists) {
        ServiceSegments();
    } else {
        ServiceFile(f);
    }
    // An empty voice is not started, and while the output is paused buffers queue up with
    // voiceStarted_ still false.
    if (!voiceStarted_ && !outputPaused_ && buffersInFlight_.load(std::memory_order_acquire) > 0) {
        voice_->Start(0);
        voiceStarted_ = true;
    }
}

void XA2StreamVoice::ServiceFile(const SoundFile* f) {
    const uint32_t block = f->BlockAlign();
    // An incomplete last block is left out: 10003 bytes in blocks of 4 give 10000.
    const uint32_t length = f->length - f->length % block;
    while (buffersInFlight_.load(std::memory_order_acquire) < int32_t(kBufferCount)) {
        std::vector<int16_t>& buf = ring_[next_];
        // The inner minimum keeps the unsigned subtraction from wrapping when the offset is past
        // the end; want is then 0, and CutShort gets no file and prints nothing.
        const uint32_t want = std::min<uint32_t>(uint32_t(buf.size() * 2), length - std::min(readOffset_, length));
        const uint32_t got = want ? const_cast<SoundFile*>(f)->Read(readOffset_, buf.data(), want) / block * block : 0;
        if (got == 0) {
            CutShort(want ? f : nullptr, readOffset_);
            break;
        }
        readOffset_ += got;
        bool last = readOffset_ >= length;
        // A looping file goes back to byte 0 and never marks a last buffer. With 50000 bytes and
        // 38416-byte buffers, the reads are 38416, 11584, then from the start again.
        if (last && loop_) {
            readOffset_ = 0;
            last = false;
        }
        // The skip must fall inside the frames actually read, otherwise the buffer plays from its
        // first frame. It applies to one buffer only and is cleared once that is accepted.
        if (!Submit(got, last, playBegin_ < got / block ? playBegin_ : 0, f)) break;
        playBegin_ = 0;
        fileQueued_ = true;
        if (last) break;
    }
}

void XA2StreamVoice::Stop() {
    Detach();
    {
        std::lock_guard<std::mutex> g(lock_);
        streaming_.store(false, std::memory_order_release);
        if (voice_) {
            voice_->Stop(0);
            voice_->FlushSourceBuffers();
        }
        ended_.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> s(segmentLock_);
        // The next start then reads the lists from their beginning.
        ResetSegmentCursor();
    }
    MarkStopped();
}

void XA2StreamVoice::SeekSeconds(float seconds) {
    if (!voice_ || sampleRate == 0 || playState != kPlaying || segmentsStarted) return;
    const SoundFile* f = BoundFile();
    const uint32_t frame = uint32_t(std::clamp(seconds, 0.0f, 1e9f) * float(sampleRate));
    if (!f || frame >= f->FrameCount()) return;  // past the end: ignored
    Detach();
    {
        // A flush keeps the buffer being played: a new voice starts clean.
        std::lock_guard<std::mutex> g(lock_);
        voice_->Stop(0);
        DestroyVoice();
        if (!CreateVoice()) return;
    }
    // A new source voice starts at frequency ratio 1 with nothing played, so the values kept for
    // the old one are reset before the gains are computed.
    frequencyRatio_ = 1.0f;
    filterCutoff_ = 0;
    playedBase_ = 0;
    if (owner) ComputeGains(*owner);
    Restart(frame);
}

void XA2StreamVoice::PauseOutput(uint32_t) {
    std::lock_guard<std::mutex> g(lock_);
    outputPaused_ = true;
    if (voice_) voice_->Stop(0);
}

void XA2StreamVoice::ResumeOutput(uint32_t) {
    std::lock_guard<std::mutex> g(lock_);
    outputPaused_ = false;
    // Resumes only a voice that had already begun; a first start is left to ServiceStream.
    if (voice_ && playState == kPlaying && voiceStarted_) voice_->Start(0);
}

void XA2StreamVoice::SetEmulated(int32_t on) {
    // The lists' reader has no clock to run on without its voice.
    if ((on != 0) == (emulated != 0) || segmentsStarted) return;
    if (on) {
        Detach();
        std::lock_guard<std::mutex> g(lock_);
        streaming_.store(false, std::memory_order_release);
        DestroyVoice();
        emulated = 1;
        return;
    }
    emulated = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!CreateVoice()) return;
    }
    frequencyRatio_ = 1.0f;
    filterCutoff_ = 0;
    playedBase_ = 0;
    // The position is not kept through emulation: a playing stream comes back from frame 0.
    if (playState == kPlaying) Restart(0);
}

void XA2StreamVoice::Release() {
    // After this no pass can submit to the voice that is destroyed below.
    Detach();
    {
        std::lock_guard<std::mutex> g(lock_);
        streaming_.store(false, std::memory_order_release);
        if (voice_) voice_->Stop(0);
        DestroyVoice();
    }
    SoundInstance::Release();
}

}  // namespace snd
