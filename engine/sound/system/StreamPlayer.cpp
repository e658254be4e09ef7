/*
 * Keeps a clock voice running and ties the starts, pauses and resumes of streamed voices to it.
 * Instances that QueueStart puts into the ring wait until the clock's wake callback runs
 * StartQueued; both hold ringLock_. PauseAll and ResumeAll each take a new operation set, put the
 * commit list's voices and the clock into it and commit it once. Service refills the clock and
 * reports its position, reaching it through clockSeen_, which is set after the voice has been
 * started and cleared before it is destroyed.
 */
#include "sound/system/StreamPlayer.h"

#include <cstdio>

#include "sound/data/voices/ClockVoice.h"
#include "sound/system/Containers.h"
#include "sound/system/MarkerTracker.h"
#include "sound/system/StreamLists.h"

namespace snd {

namespace {

std::atomic<StreamPlayer*> g_player{nullptr};

uint32_t PlayerOperationSet() {
    const StreamPlayer* p = g_player.load(std::memory_order_acquire);
    return p ? p->CurrentOperationSet() : xa::kCommitNow;
}

}  // namespace

StreamPlayer::StreamPlayer(xa::IXAudio2* engine) : engine_(engine) {}

StreamPlayer::~StreamPlayer() { DestroyClockVoice(); }

bool StreamPlayer::CreateClockVoice(uint32_t sampleRate, float tempo) {
    // With a clock already there this answers true and leaves it as it is.
    if (clock_ || !engine_ || tempo <= 0.0f) return clock_ != nullptr;
    const float beats = 60.0f / tempo * 4.0f * 1.1f;
    // At 120 beats a minute the length is 2.2 seconds, 105600 samples at 48000, and the rounding
    // to a multiple of 256 gives 105728.
    const uint32_t samples = (uint32_t(beats * float(sampleRate)) + 256) & ~255u;
    auto clock = std::make_unique<ClockVoice>(2 * samples);
    if (clock->Capacity() == 0 || !clock->Open(engine_, samples)) {
        clock->DestroyVoice();
        return false;
    }
    // Set before the voice starts, so that its first buffer start already finds the callback.
    clock->SetWake([this] { StartQueued(); });
    clock->SourceVoice()->Start(0, xa::kCommitNow);
    clock_ = std::move(clock);
    clockSeen_.store(clock_.get(), std::memory_order_release);
    return true;
}

void StreamPlayer::DestroyClockVoice() {
    clockSeen_.store(nullptr, std::memory_order_release);
    if (!clock_) return;
    clock_->DestroyVoice();
    clock_.reset();
}

// Operation sets go 1, 3, 5. A pause that took 3 leaves later starts waiting in 5, the set
// ResumeAll takes and commits.
uint32_t StreamPlayer::CurrentOperationSet() const {
    // A set already committed would hold the change back for good.
    return Paused() ? OperationSet() + 2 : xa::kCommitNow;
}

void StreamPlayer::PauseAll() {
    // A second pause would take and commit the very set those waiting starts are in.
    if (Paused() || !engine_) return;
    const uint32_t set = operationSet_.fetch_add(2, std::memory_order_acq_rel) + 2;
    SND_StopCommitList(set);
    if (clock_ && clock_->SourceVoice()) clock_->SourceVoice()->Stop(0, set);
    engine_->CommitChanges(set);
    paused_.store(1, std::memory_order_release);
}

void StreamPlayer::ResumeAll() {
    if (!Paused() || !engine_) return;
    const uint32_t set = operationSet_.fetch_add(2, std::memory_order_acq_rel) + 2;
    SND_StartCommitList(set);
    if (clock_ && clock_->SourceVoice()) clock_->SourceVoice()->Start(0, set);
    engine_->CommitChanges(set);
    paused_.store(0, std::memory_order_release);
}

void StreamPlayer::QueueStart(StreamedInstance* instance) {
    if (!instance) return;
    const std::lock_guard<std::mutex> hold(ringLock_);
    const int32_t w = ringWrite_.load(std::memory_order_relaxed);
    // One slot stays free to tell full from empty, so 31 starts fit.
    if ((w + 1) % kRingCapacity == ringRead_.load(std::memory_order_relaxed)) {
        // A full ring: one more write would make it read as empty and lose
        // every start in it, so this one starts now, off the clock.
        instance->StartStreamVoice(xa::kCommitNow);
        return;
    }
    instance->startQueued.exchange(1, std::memory_order_acq_rel);
    ring_[w] = instance;
    ringWrite_.exchange((w + 1) % kRingCapacity, std::memory_order_acq_rel);
}

void StreamPlayer::StartQueued() {
    const std::lock_guard<std::mutex> hold(ringLock_);
    int32_t r = ringRead_.load(std::memory_order_relaxed);
    while (r != ringWrite_.load(std::memory_order_acquire)) {
        StreamedInstance* i = ring_[r];
        ring_[r] = nullptr;
        r = (r + 1) % kRingCapacity;
        ringRead_.store(r, std::memory_order_release);
        if (!i) continue;  // it left the ring
        i->StartStreamVoice(xa::kCommitNow);
        i->startQueued.exchange(0, std::memory_order_acq_rel);
    }
}

void StreamPlayer::Unqueue(StreamedInstance* instance) {
    if (!instance) return;
    const std::lock_guard<std::mutex> hold(ringLock_);
    // The slot is emptied in place, which keeps the order of the others and the ring's indices.
    for (int32_t r = ringRead_.load(std::memory_order_relaxed); r != ringWrite_.load(std::memory_order_relaxed);
         r = (r + 1) % kRingCapacity)
        if (ring_[r] == instance) ring_[r] = nullptr;
    instance->startQueued.exchange(0, std::memory_order_acq_rel);
}

void StreamPlayer::TakeStreamMode(const SwitchTable* table) {
    if (!table) return;
    if (const SwitchTable::Entry* e = table->FindMarkedVariable())
        markedMode_.store(int32_t(e->variable->value), std::memory_order_release);
}

// Another mode leaves the last size standing, which is 0 before one was set; mode 3 answers 2.
int32_t StreamPlayer::UpdateBufferSize() {
    streamMode_ = markedMode_.load(std::memory_order_acquire);
    if (streamMode_ == 0) bufferSize_ = 95616;
    else if (streamMode_ == 1) bufferSize_ = 79488;
    else return streamMode_ - 1;
    return 0;
}

void StreamPlayer::Service() {
    ClockVoice* clock = clockSeen_.load(std::memory_order_acquire);
    xa::IXAudio2SourceVoice* v = clock ? clock->SourceVoice() : nullptr;
    if (!v) return;
    xa::XAUDIO2_VOICE_STATE st{};
    v->GetState(&st);
    // Taken in 32 bits, so the difference holds when the low half of the count has wrapped:
    // 0x100000064 less 0xFFFFFFF0 gives 116.
    const uint32_t played = uint32_t(st.SamplesPlayed) - uint32_t(clock->ClockSamples());
    const Buffer* playing = clock->PlayingBuffer();
    const uint32_t length = playing ? playing->filled / 2 : 0;
    if (clock->RefillNeeded()) {
        UpdateBufferSize();
        // Without a size (a mode that keeps none) the clock runs out.
        if (bufferSize_ != 0) clock->SubmitNext(2 * bufferSize_);
        clock->ClearRefill();
        if (refills_.fetch_add(1, std::memory_order_acq_rel) == 0)
            std::fprintf(stderr, "[Sound] the stream clock's first refill: %u samples\n", bufferSize_);
        SND_SnapshotCommitList();
    }
    if (played < length)
        if (MarkerTracker* t = SND_GetMarkerTracker()) t->ReportPosition(played, length);
}

void SND_CreateStreamPlayer(xa::IXAudio2* engine) {
    if (g_player.load(std::memory_order_acquire)) return;
    g_player.store(new StreamPlayer(engine), std::memory_order_release);
    SND_SetOperationSetSource(PlayerOperationSet);
}

void SND_DestroyStreamPlayer() {
    // The source goes first, and the pointer is null before the player is deleted, so
    // PlayerOperationSet falls back to committing at once.
    SND_SetOperationSetSource(nullptr);
    delete g_player.exchange(nullptr, std::memory_order_acq_rel);
}

StreamPlayer* SND_GetStreamPlayer() { return g_player.load(std::memory_order_acquire); }

}  // namespace snd
