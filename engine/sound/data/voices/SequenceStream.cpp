/*
 * Plays a sequence of beat files back to back by queuing one whole file per service on a source
 * voice. Prepare sizes the buffers, decodes resident files, makes the voice and joins the commit
 * list, after which ServiceStream asks the parent for each entry, reads it and submits it. A
 * countdown set with the last buffer, by StopAtEnd or by a failed read carries the instance to its
 * finished state. The mutex covers the parent pointer, the pending beat and the submission, since
 * services run on another thread than the game's calls.
 */
#include "sound/data/voices/SequenceStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sound/data/SoundDataKinds.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "sound/system/StreamPlayer.h"

namespace snd {

SoundInstance* SND_CreateSequenceStreamInstanceXA2() { return new SequenceStreamInstance; }

bool SND_PrepareSequenceStream(SoundInstance& child, DescriptorInstance& parent) {
    auto* s = dynamic_cast<SequenceStreamInstance*>(&child);
    const SoundDescriptor* d = parent.Descriptor();
    return s && d && s->Prepare(*d, parent);
}

void SND_SequenceStopAtEnd(SoundInstance& child) {
    if (auto* s = dynamic_cast<SequenceStreamInstance*>(&child)) s->StopAtEnd();
}

// Entries without data or a sound file are skipped, so a descriptor with none still gets the
// minimum size.
uint32_t SND_BeatBufferBytes(const SoundDescriptor& d) {
    uint32_t bytes = SequenceStreamInstance::kMinBufferBytes;
    for (uint32_t i = 0; i < d.fileCount; ++i)
        if (const SoundData* f = d.File(i))
            if (const SoundFile* file = f->GetSoundFile()) bytes = std::max(bytes, file->length);
    return bytes;
}

namespace {
// Out of the stream player's ring: a buffer start after this must not
// reach the instance.
void LeaveStartRing(StreamedInstance* instance) {
    if (StreamPlayer* p = SND_GetStreamPlayer()) p->Unqueue(instance);
}
}  // namespace

SequenceStreamInstance::~SequenceStreamInstance() {
    LeaveStartRing(this);
    SND_RemoveFromCommitList(this);
    if (voice_) {
        voice_->Stop(0);
        voice_->FlushSourceBuffers();
    }
    // The voice goes before the buffers: XAudio2 plays submitted memory in place, so freeing it
    // first would leave the voice reading freed bytes.
    DestroyVoice();
    client_.Destroy();
}

bool SequenceStreamInstance::Bind(SoundSystem& system, SoundData&) {
    system_ = dynamic_cast<SoundSystemXAudio2*>(&system);
    return system_ != nullptr;
}

bool SequenceStreamInstance::Prepare(const SoundDescriptor& d, DescriptorInstance& parent) {
    parent_ = &parent;
    SoundData* first = d.fileCount ? d.File(0) : nullptr;
    if (!first || !system_) return false;
    // The buffers carry decoded 16-bit samples whatever the files' tag.
    if (!client_.AllocBuffers(SND_BeatBufferBytes(d))) return false;
    // Resident files are decoded here, on the game thread: the stream
    // thread copies them, as their entries may be closed by then.
    for (uint32_t i = 0; i < d.fileCount; ++i)
        if (const auto* w = dynamic_cast<const WaveData*>(d.File(i)); w && w->file && !w->file->IsStreamed()) w->Samples();
    client_.SetBufferOwner(this);
    if (!BindFormat(*system_, *first) || !CreateVoice()) return false;
    // Joined last, so the stream thread cannot service an instance that still lacks its buffers or
    // voice.
    SND_AddToCommitList(this);
    return true;
}

int32_t SequenceStreamInstance::CanDelete() {
    // Both the commit list and the start ring refer to the instance, so it has to be out of both
    // before it is deleted.
    return !inCommitList && startQueued.load(std::memory_order_acquire) == 0 ? 1 : 0;
}

uint32_t SequenceStreamInstance::QueryPlaying() const {
    // A finished sequence reports no activity even while it is still in the commit list.
    if (EndCountdown() >= kFinished) return 0;
    return inCommitList || startQueued.load(std::memory_order_acquire) != 0 ? kActivityPlaying : 0;
}

void SequenceStreamInstance::Stop() {
    // Out of the commit list and the start ring first: no service or
    // start runs with it after this, and the parent may go.
    SND_RemoveFromCommitList(this);
    LeaveStartRing(this);
    {
        // ServiceStream holds this lock while it uses the parent, so clearing the pointer under it
        // waits for a service already under way.
        std::lock_guard<std::mutex> g(lock_);
        parent_ = nullptr;
    }
    // Checked only after the detaching above, so an instance that is already stopped still drops
    // its parent.
    if (playState == kStopped || playState == kDead) return;
    MarkStopped();
    if (voice_) {
        voice_->Stop(0);
        voice_->FlushSourceBuffers();
    }
}

void SequenceStreamInstance::Release() {
    SND_RemoveFromCommitList(this);
    LeaveStartRing(this);
    {
        std::lock_guard<std::mutex> g(lock_);
        parent_ = nullptr;
    }
    SoundInstance::Release();
}

void SequenceStreamInstance::StopAtEnd() {
    std::lock_guard<std::mutex> g(lock_);
    if (!voice_) return;
    // On a running voice the flush drops the waiting buffers and lets the current one play out.
    // The countdown then keeps later services from queuing more.
    XA2Voice(voice_).Flush();
    endCountdown_.store(1, std::memory_order_release);
}

void SequenceStreamInstance::StartStreamVoice(uint32_t operationSet) {
    if (voice_) voice_->Start(0, operationSet);
}

void SequenceStreamInstance::StopStreamVoice(uint32_t operationSet) {
    if (voice_) voice_->Stop(0, operationSet);
}

uint32_t SequenceStreamInstance::ReadBeat(const SoundData& entry, SoundFile& file, uint8_t* out, uint32_t bytes) {
    if (file.IsStreamed()) return file.Read(0, out, bytes);
    const auto* w = dynamic_cast<const WaveData*>(&entry);
    if (!w) return 0;
    const std::vector<int16_t>& samples = w->Samples();
    // A decoded copy shorter than the request yields fewer bytes, which ServiceStream treats as a
    // failed beat.
    const uint32_t n = std::min<uint32_t>(bytes, uint32_t(samples.size() * 2));
    std::memcpy(out, samples.data(), n);
    return n;
}

void SequenceStreamInstance::ServiceStream() {
    std::lock_guard<std::mutex> g(lock_);
    const int32_t countdown = endCountdown_.load(std::memory_order_acquire);
    // Finished: nothing more is queued until the parent lets it go.
    if (countdown >= kFinished) return;
    if (countdown > 0) {
        // Set to 1 when the end is queued, the countdown reads 2 after the next service and 3
        // after the one following. The message prints once, as later services return above.
        endCountdown_.store(countdown + 1, std::memory_order_release);
        if (countdown + 1 == kFinished)
            std::fprintf(stderr, "[Sound] %08X: the beat sequence has played its %u beats\n",
                         parent_ ? parent_->dataKey : 0u, submitted_.load(std::memory_order_acquire));
        return;
    }
    if (!parent_ || !voice_) return;
    bool last = pendingLast_;
    // A beat held back by an earlier service goes first, with the last flag it came with; the
    // parent is asked only when none is waiting. Its first argument stays true until a buffer has
    // been submitted.
    SoundData* entry = pending_ ? pending_ : parent_->NextBeatEntry(!started_, last);
    pending_ = nullptr;
    pendingLast_ = false;
    SoundFile* file = entry ? entry->GetSoundFile() : nullptr;
    Buffer& b = client_.FillBuffer();
    const uint32_t n = file ? std::min(file->length, b.capacity) : 0;
    const bool whole = file && ReadBeat(*entry, *file, b.data, n) == n;
    // A stream may deliver later; a resident copy that came short never will.
    if (!whole && file && file->IsStreamed()) {
        pending_ = entry;
        pendingLast_ = last;
        return;
    }
    // Reached without an entry, without a file or with a short resident copy. The sequence ends as
    // in StopAtEnd, written out here because this thread already holds the mutex, which is not
    // recursive.
    if (!whole) {
        XA2Voice(voice_).Flush();
        endCountdown_.store(1, std::memory_order_release);
        return;
    }
    b.frames = file->FrameCount();
    b.filled = n;
    // A refused submission keeps the beat for the next service. The fill index has not moved, so
    // the same buffer is filled again.
    if (!XA2Voice(voice_).SubmitBuffer(b, last)) {
        pending_ = entry;
        pendingLast_ = last;
        return;
    }
    submitted_.fetch_add(1, std::memory_order_acq_rel);
    // Toggled only after a successful submission, so the next beat is written to the other buffer
    // and not over the one just queued.
    client_.ToggleFill();
    // The voice is started once, after its first buffer is queued. With a stream player the start
    // waits in its ring; without one it takes effect at once.
    if (!started_) {
        started_ = true;
        if (StreamPlayer* p = SND_GetStreamPlayer())
            p->QueueStart(this);
        else
            StartStreamVoice(xa::kCommitNow);
    }
    if (last) endCountdown_.store(1, std::memory_order_release);
}

}  // namespace snd
