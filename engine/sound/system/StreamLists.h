#pragma once

// The stream service lists the "Audio Stream thread" works through: the
// instances registered as streams (kind 2 bounded by the stream limit,
// kind 1 by 128) and the pending lists the game thread promotes them
// into while they still need refilling. One pass takes at most 100
// kind-2 instances and services each without a list lock held.

#include <atomic>
#include <cstdint>

namespace snd {

// What every streamed instance gives the lists.
class StreamedInstance {
public:
    virtual ~StreamedInstance() = default;
    // Refills the next buffer (stream thread).
    virtual void ServiceStream() = 0;
    // Its stream voice started or stopped within an operation set (the
    // stream player's ring and commit list).
    virtual void StartStreamVoice(uint32_t operationSet) { (void)operationSet; }
    virtual void StopStreamVoice(uint32_t operationSet) { (void)operationSet; }

    // The list kind it is registered in (0 none, 1, 2); game thread only.
    int32_t streamKind = 0;
    // Below 4 while the stream still needs service.
    std::atomic<int32_t> streamState{0};
    // Times it stands in the kind-2 pending list or a pass's work array.
    std::atomic<int32_t> pendingCount{0};
    std::atomic<int32_t> stopRequested{0};
    // 1 while it waits in the stream player's ring.
    std::atomic<int32_t> startQueued{0};
    int32_t inCommitList = 0;
};

constexpr int32_t kStreamServiceBatch = 100;
constexpr int32_t kKind1Capacity = 128;

// The lists and the commit list, each list of 2 x maxStreams entries.
void SND_InitStreamLists(int32_t maxStreams);
void SND_ResizeStreamLists(int32_t maxStreams);
void SND_FreeStreamLists();
bool SND_StreamListsReady();
void RegisterStream(StreamedInstance* instance, int32_t kind);
void UnregisterStream(StreamedInstance* instance);
// Pending list of each registered instance whose stream needs service.
void SND_PromoteStreams();
// One pass of the stream thread.
void SND_ServiceStreams();
uint32_t SND_PendingStreamCount(int32_t kind);
uint32_t SND_RegisteredStreamCount(int32_t kind);

}  // namespace snd
