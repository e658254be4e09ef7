#pragma once

// The tracker of the music being streamed: for the last eight files a
// streamed music instance started to read, their tempo cues (start,
// length, identifier, value), under a lock; and the latest musical
// position from the stream's clock, published to one lock-free reader
// through a ring of four records (one writer fills a slot the reader is
// not pointed at, then swaps the index).

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace snd {

class SoundFile;

class MarkerTracker {
public:
    static constexpr uint32_t kSnapshots = 8;
    static constexpr uint32_t kMaxMarkers = 256;
    // The cue kind of tempo markers ("tm").
    static constexpr uint16_t kTempoKind = 0x6D74;

    struct Marker {
        uint32_t start = 0, length = 0, identifier = 0;
        int32_t value = 0;
    };
    struct Snapshot {
        const void* source = nullptr;
        const SoundFile* file = nullptr;
        uint32_t markerCount = 0, sampleCount = 0, sampleRate = 0;
        std::array<Marker, kMaxMarkers> markers{};
    };
    // {4, 1, period, 0, wraps, beat, tick}.
    using Position = std::array<uint32_t, 7>;

    void Clear();
    void Record(const void* source, const SoundFile& file);
    void Forget(const void* source, const SoundFile* file);
    // Samples the clock voice has played of its buffer, and the buffer's
    // length; a period below 96 has no ticks and publishes nothing.
    void ReportPosition(uint32_t position, uint32_t period);
    Position ReadPosition() const;
    // The snapshot taken `back` records ago (0 the newest); a copy.
    Snapshot Latest(uint32_t back = 0) const;

private:
    mutable std::mutex lock_;
    std::array<Snapshot, kSnapshots> snapshots_{};
    int32_t snapshotNext_ = 0;
    // The position side has one writer, the stream service.
    uint32_t lastPosition_ = 0;
    int32_t wrapCount_ = 0;
    // Words a slow reader may still copy while the writer comes round to its
    // slot again: each word is read and written whole.
    std::array<std::array<std::atomic<uint32_t>, 7>, 4> positions_{};
    std::atomic<uint32_t> positionIndex_{0};  // publications << 2 | slot
};

void SND_CreateMarkerTracker();
void SND_DestroyMarkerTracker();
MarkerTracker* SND_GetMarkerTracker();

}  // namespace snd
