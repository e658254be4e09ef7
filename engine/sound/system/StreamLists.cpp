/*
 * Holds the lists that decide which streamed instances a service pass refills. RegisterStream puts
 * an instance in the list of its kind, SND_PromoteStreams queues those whose state is below 4, and
 * SND_ServiceStreams empties the queues and calls ServiceStream. The commit list is separate: its
 * voices are started or stopped together, and a snapshot of it is serviced once by the next pass.
 * Each kind has its own mutex and the commit lists have a third; where they nest, the commit mutex
 * is taken last. The lists hold plain pointers and own nothing, so an instance must leave them
 * before it is destroyed.
 */
#include "sound/system/StreamLists.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sound/system/StreamPlayer.h"

namespace snd {

namespace {

struct Lists {
    std::mutex kind1Mutex, kind2Mutex, commitMutex;
    std::vector<StreamedInstance*> registered1, pending1, registered2, pending2;
    std::vector<StreamedInstance*> commitList, commitSnapshot;
    int32_t maxStreams = 0;
    std::atomic<bool> ready{false};
};

Lists& L() {
    static Lists lists;
    return lists;
}

// Fills the gap with the last element, so removing A from A, B, C leaves C, B. Order is not kept,
// and the result tells the caller whether there was an entry to account for.
bool RemoveSwap(std::vector<StreamedInstance*>& v, StreamedInstance* s) {
    auto it = std::find(v.begin(), v.end(), s);
    if (it == v.end()) return false;
    *it = v.back();
    v.pop_back();
    return true;
}

}  // namespace

void SND_InitStreamLists(int32_t maxStreams) {
    Lists& l = L();
    std::scoped_lock g(l.kind1Mutex, l.kind2Mutex);
    l.maxStreams = std::max(maxStreams, 0);
    l.registered1.clear();
    l.pending1.clear();
    l.registered2.clear();
    l.pending2.clear();
    l.registered1.reserve(kKind1Capacity);
    l.registered2.reserve(size_t(2 * l.maxStreams));
    {
        std::lock_guard<std::mutex> c(l.commitMutex);
        l.commitList.clear();
        l.commitSnapshot.clear();
    }
    // Stored last, with release order, so that a thread which reads true through
    // SND_StreamListsReady also sees the lists set up.
    l.ready.store(true, std::memory_order_release);
}

void SND_ResizeStreamLists(int32_t maxStreams) {
    if (!SND_StreamListsReady()) return;
    Lists& l = L();
    std::lock_guard<std::mutex> g(l.kind2Mutex);
    l.maxStreams = std::max(maxStreams, 0);
    // Kind-2 instances are all dropped, not trimmed to the new limit. With streamKind back at 0
    // they can be registered again; kind 1 is left alone.
    for (StreamedInstance* s : l.registered2) s->streamKind = 0;
    for (StreamedInstance* s : l.pending2) s->pendingCount.fetch_sub(1, std::memory_order_acq_rel);
    l.registered2.clear();
    l.pending2.clear();
    std::lock_guard<std::mutex> c(l.commitMutex);
    for (StreamedInstance* s : l.commitList) s->inCommitList = 0;
    l.commitList.clear();
    l.commitSnapshot.clear();
}

void SND_FreeStreamLists() {
    Lists& l = L();
    std::scoped_lock g(l.kind1Mutex, l.kind2Mutex);
    l.ready.store(false, std::memory_order_release);
    for (auto* v : {&l.registered1, &l.registered2})
        for (StreamedInstance* s : *v) s->streamKind = 0;
    // Each kind-2 pending entry stands for one count, which must be given back before the list is
    // cleared. Kind 1 keeps no such count.
    for (StreamedInstance* s : l.pending2) s->pendingCount.fetch_sub(1, std::memory_order_acq_rel);
    l.registered1.clear();
    l.pending1.clear();
    l.registered2.clear();
    l.pending2.clear();
    std::lock_guard<std::mutex> c(l.commitMutex);
    for (StreamedInstance* s : l.commitList) s->inCommitList = 0;
    l.commitList.clear();
    l.commitSnapshot.clear();
}

bool SND_StreamListsReady() { return L().ready.load(std::memory_order_acquire); }

void RegisterStream(StreamedInstance* s, int32_t kind) {
    Lists& l = L();
    // An instance stands in at most one list, so one already registered is ignored. A full list or
    // another kind also changes nothing; the caller can tell by streamKind staying 0.
    if (!s || s->streamKind != 0 || !SND_StreamListsReady()) return;
    if (kind == 2) {
        std::lock_guard<std::mutex> g(l.kind2Mutex);
        if (int32_t(l.registered2.size()) >= l.maxStreams) return;
        l.registered2.push_back(s);
        s->streamKind = 2;
    } else if (kind == 1) {
        std::lock_guard<std::mutex> g(l.kind1Mutex);
        if (l.registered1.size() >= size_t(kKind1Capacity)) return;
        l.registered1.push_back(s);
        s->streamKind = 1;
    }
}

void UnregisterStream(StreamedInstance* s) {
    Lists& l = L();
    if (!s) return;
    if (s->streamKind == 1) {
        std::lock_guard<std::mutex> g(l.kind1Mutex);
        RemoveSwap(l.registered1, s);
        s->streamKind = 0;
        // The pass services kind 1 with this mutex held, so once the lock is obtained no pass is
        // inside the instance and no count is needed.
        RemoveSwap(l.pending1, s);
    } else if (s->streamKind == 2) {
        std::lock_guard<std::mutex> g(l.kind2Mutex);
        RemoveSwap(l.registered2, s);
        s->streamKind = 0;
        // Leaving the pending list ends what its count stood for; a pass
        // that already took it still holds its own count.
        if (RemoveSwap(l.pending2, s)) s->pendingCount.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void SND_PromoteStreams() {
    if (!SND_StreamListsReady()) return;
    Lists& l = L();
    {
        std::lock_guard<std::mutex> g(l.kind2Mutex);
        for (StreamedInstance* s : l.registered2) {
            if (s->streamState.load(std::memory_order_acquire) >= 4) continue;
            // An instance still waiting from an earlier call is not queued twice, so the pending
            // list accounts for one count per instance.
            if (std::find(l.pending2.begin(), l.pending2.end(), s) != l.pending2.end()) continue;
            if (int32_t(l.pending2.size()) + 1 >= 2 * l.maxStreams) break;
            l.pending2.push_back(s);
            s->pendingCount.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    std::lock_guard<std::mutex> g(l.kind1Mutex);
    for (StreamedInstance* s : l.registered1) {
        if (s->streamState.load(std::memory_order_acquire) >= 4) continue;
        if (std::find(l.pending1.begin(), l.pending1.end(), s) != l.pending1.end()) continue;
        // Stops at 127 entries, one below the capacity.
        if (l.pending1.size() + 1 >= size_t(kKind1Capacity)) break;
        l.pending1.push_back(s);
    }
}

void SND_ServiceStreams() {
    if (!SND_StreamListsReady()) return;
    Lists& l = L();
    if (StreamPlayer* p = SND_GetStreamPlayer()) p->Service();
    StreamedInstance* work[kStreamServiceBatch];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> g(l.kind2Mutex);
        // With 130 pending, the first 100 are worked on and the other 30 lose their count and
        // their place. Those are still registered, so the next promotion queues them again if
        // their state is below 4.
        n = std::min(l.pending2.size(), size_t(kStreamServiceBatch));
        std::copy_n(l.pending2.begin(), n, work);
        // The ones past the batch stay counted until this pass lets them go.
        for (size_t i = n; i < l.pending2.size(); ++i) l.pending2[i]->pendingCount.fetch_sub(1, std::memory_order_acq_rel);
        l.pending2.clear();
    }
    for (size_t i = 0; i < n; ++i) {
        // Runs without the list lock, so an instance may be unregistered meanwhile. A stop request
        // skips the refill but not the decrement.
        if (work[i]->stopRequested.load(std::memory_order_acquire) == 0) work[i]->ServiceStream();
        // The pass's last touch of the instance: until this decrement pendingCount stays above
        // zero, which shows that the work array still points to it.
        work[i]->pendingCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    {
        std::lock_guard<std::mutex> g(l.kind1Mutex);
        // The mutex is held during these calls and is not recursive, so a kind-1 ServiceStream
        // must not register or unregister a kind-1 stream.
        for (StreamedInstance* s : l.pending1) s->ServiceStream();
        l.pending1.clear();
    }
    std::lock_guard<std::mutex> c(l.commitMutex);
    // Serviced under the commit mutex, so ServiceStream must not call the commit list functions
    // from here. Null entries are instances removed since the snapshot was taken.
    for (StreamedInstance* s : l.commitSnapshot)
        if (s) s->ServiceStream();
    l.commitSnapshot.clear();
}

// ---- the commit list ----

void SND_AddToCommitList(StreamedInstance* s) {
    Lists& l = L();
    if (!s) return;
    std::lock_guard<std::mutex> c(l.commitMutex);
    // With a limit of 8 streams the list takes 16 entries. Past that the instance is left out and
    // inCommitList stays 0.
    if (s->inCommitList || int32_t(l.commitList.size()) >= 2 * l.maxStreams) return;
    l.commitList.push_back(s);
    s->inCommitList = 1;
}

void SND_RemoveFromCommitList(StreamedInstance* s) {
    Lists& l = L();
    if (!s) return;
    std::lock_guard<std::mutex> c(l.commitMutex);
    RemoveSwap(l.commitList, s);
    s->inCommitList = 0;
    // The snapshot may still name the instance after it has left the list. Its entry is blanked so
    // that the next pass does not call into an instance that may be gone.
    std::replace(l.commitSnapshot.begin(), l.commitSnapshot.end(), s, static_cast<StreamedInstance*>(nullptr));
}

void SND_StopCommitList(uint32_t operationSet) {
    Lists& l = L();
    std::lock_guard<std::mutex> c(l.commitMutex);
    // The voices are called with the commit mutex held, so StopStreamVoice must not add to or
    // remove from this list; the same goes for starting.
    for (StreamedInstance* s : l.commitList)
        if (s) s->StopStreamVoice(operationSet);
}

void SND_StartCommitList(uint32_t operationSet) {
    Lists& l = L();
    std::lock_guard<std::mutex> c(l.commitMutex);
    for (StreamedInstance* s : l.commitList)
        if (s) s->StartStreamVoice(operationSet);
}

void SND_SnapshotCommitList() {
    Lists& l = L();
    std::lock_guard<std::mutex> c(l.commitMutex);
    // Replaces an earlier snapshot that no pass has serviced yet; the two are not merged.
    l.commitSnapshot = l.commitList;
}

uint32_t SND_CommitListCount() {
    Lists& l = L();
    std::lock_guard<std::mutex> c(l.commitMutex);
    return uint32_t(l.commitList.size());
}

uint32_t SND_PendingStreamCount(int32_t kind) {
    Lists& l = L();
    // Any kind other than 1 is answered from the kind-2 list, and the lock follows the same
    // choice.
    std::lock_guard<std::mutex> g(kind == 1 ? l.kind1Mutex : l.kind2Mutex);
    return uint32_t(kind == 1 ? l.pending1.size() : l.pending2.size());
}

uint32_t SND_RegisteredStreamCount(int32_t kind) {
    Lists& l = L();
    std::lock_guard<std::mutex> g(kind == 1 ? l.kind1Mutex : l.kind2Mutex);
    return uint32_t(kind == 1 ? l.registered1.size() : l.registered2.size());
}

}  // namespace snd
