#include "sound/system/MarkerTracker.h"

#include <memory>
#include <vector>

#include "sound/system/SoundFile.h"

namespace snd {

namespace {

std::unique_ptr<MarkerTracker> g_tracker;

uint16_t KindOf(const CuePoint& c) { return uint16_t(SND_LabelWord(c)); }
uint16_t NumberOf(const CuePoint& c) { return uint16_t(SND_LabelWord(c) >> 16); }

}  // namespace

void SND_CreateMarkerTracker() { g_tracker = std::make_unique<MarkerTracker>(); }
void SND_DestroyMarkerTracker() { g_tracker.reset(); }
MarkerTracker* SND_GetMarkerTracker() { return g_tracker.get(); }

void MarkerTracker::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    snapshots_ = {};
    snapshotNext_ = 0;
    for (auto& slot : positions_)
        for (auto& w : slot) w.store(0, std::memory_order_relaxed);
    positionIndex_.store(0, std::memory_order_release);
}

void MarkerTracker::Record(const void* source, const SoundFile& file) {
    std::lock_guard<std::mutex> g(lock_);
    const Snapshot& previous = snapshots_[size_t((snapshotNext_ + kSnapshots - 1) % kSnapshots)];
    if (previous.source == source && previous.file == &file && previous.markerCount && previous.sampleCount &&
        previous.sampleRate)
        return;
    Snapshot& s = snapshots_[size_t(snapshotNext_)];
    s.markers = {};
    s.markerCount = 0;
    s.source = source;
    s.file = &file;
    s.sampleCount = file.FrameCount();
    s.sampleRate = file.samplesPerSec;
    std::vector<const CuePoint*> tempo;
    // The file's order table names its cues by position; an index outside
    // the cues is passed over.
    for (size_t k = 0; k < file.cueOrder.size() && tempo.size() < kMaxMarkers; ++k) {
        const CuePoint* c = file.CueInOrder(k);
        if (c && KindOf(*c) == kTempoKind && c->name != 0) tempo.push_back(c);
    }
    if (!tempo.empty() && uint64_t(tempo.back()->position) + 1000 >= s.sampleCount) tempo.pop_back();
    for (size_t j = 0; j < tempo.size(); ++j) {
        Marker& m = s.markers[j];
        m.start = tempo[j]->position;
        const uint32_t end = j + 1 < tempo.size() ? tempo[j + 1]->position : s.sampleCount;
        m.length = end > m.start ? end - m.start : 0;
        m.identifier = tempo[j]->name;
        const uint16_t number = NumberOf(*tempo[j]);
        m.value = number ? int32_t(number) - 96 : 0;
    }
    s.markerCount = uint32_t(tempo.size());
    snapshotNext_ = (snapshotNext_ + 1) % int32_t(kSnapshots);
}

void MarkerTracker::Forget(const void* source, const SoundFile* file) {
    std::lock_guard<std::mutex> g(lock_);
    for (Snapshot& s : snapshots_)
        if (s.source == source && s.file == file) s.file = nullptr;
}

MarkerTracker::Snapshot MarkerTracker::Latest(uint32_t back) const {
    std::lock_guard<std::mutex> g(lock_);
    return snapshots_[size_t((snapshotNext_ + int32_t(kSnapshots) - 1 - int32_t(back % kSnapshots)) % int32_t(kSnapshots))];
}

void MarkerTracker::ReportPosition(uint32_t position, uint32_t period) {
    if (position == lastPosition_) return;
    if (position < lastPosition_) ++wrapCount_;
    lastPosition_ = position;
    const uint32_t beat = period / 4, tick = beat / 24;
    if (tick == 0) return;
    const Position p = {4, 1, period, 0, uint32_t(wrapCount_), position / beat, position / tick};
    // The index word carries a publication count above its slot, so that a
    // reader can tell that the writer came round while it copied.
    const uint32_t word = positionIndex_.load(std::memory_order_acquire);
    const uint32_t current = word & 3;
    bool same = true;
    for (size_t w = 0; w < p.size(); ++w) same = same && positions_[current][w].load(std::memory_order_relaxed) == p[w];
    if (same) return;
    const uint32_t next = (current + 1) & 3;
    for (size_t w = 0; w < p.size(); ++w) positions_[next][w].store(p[w], std::memory_order_relaxed);
    positionIndex_.exchange(((word >> 2) + 1) << 2 | next, std::memory_order_acq_rel);
}

// A copy that the writer overtook (it published into this slot again
// while the words were read) is read once more.
MarkerTracker::Position MarkerTracker::ReadPosition() const {
    Position p;
    for (uint32_t word = positionIndex_.load(std::memory_order_acquire);;) {
        // Acquire loads keep the second look at the index after the copy
        // (a fence would do it too, but the thread sanitizer cannot see one).
        for (size_t w = 0; w < p.size(); ++w) p[w] = positions_[word & 3][w].load(std::memory_order_acquire);
        const uint32_t again = positionIndex_.load(std::memory_order_relaxed);
        if (again == word || ((again >> 2) - (word >> 2)) < 3) return p;
        word = again;
    }
}

}  // namespace snd
