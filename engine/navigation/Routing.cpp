// Routing data: records from the mesh, slot choice by second chance, and
// the Dijkstra job that fills a slot's table.

#include "navigation/Routing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <queue>
#include <thread>

#include "core/Job.h"
#include "core/JobQueue.h"
#include "navigation/CollisionMap.h"
#include "navigation/TriangleNav.h"

using mth::Vector3;

namespace {

// Answers which neighbouring triangle to step to on the way to a destination, from tables filled
// in the background. Build flattens the mesh into one record per triangle, and these records stay
// unchanged afterwards, so jobs can read them freely. NextStep looks up the destination's slot; on
// a miss it claims one, queues RunJob for it and answers -1, so the caller has to ask again later.
// The slot's in-use bit hands its table from the job back to NextStep. The other bookkeeping is
// plain members, so calls to NextStep must not overlap.
float Length(const Vector3& v) { return std::sqrt(mth::MTH_SqrNorm(v)); }

}  // namespace

std::unique_ptr<NavRoutingData> NavRoutingData::Build(const COB_Mesh& mesh, JobCommandQueue* queue) {
    const uint64_t total = mesh.TriangleCount();
    // 0xFFFFFFFF marks "no triangle" in the records and slots, so the count has to stay below it.
    if (total == 0 || total >= 0xFFFFFFFFu) return nullptr;
    std::unique_ptr<NavRoutingData> d(new NavRoutingData);
    d->queue_ = queue ? queue : &JOB_EngineQueue();
    d->count_ = uint32_t(total);
    uint32_t sum = 0;
    for (size_t e = 0; e < mesh.elements.size(); ++e) {
        d->base_.push_back(sum);
        for (size_t t = 0; t < mesh.elements[e].triangles.size(); ++t)
            d->ids_.push_back(COB_PackTriangle(uint32_t(e), uint32_t(t)));
        sum += uint32_t(mesh.elements[e].triangles.size());
    }
    d->records_.resize(d->count_);
    for (uint32_t g = 0; g < d->count_; ++g) {
        const uint32_t id = d->ids_[g];
        Record& r = d->records_[g];
        const Vector3 centre = NAV_TriangleCentroid(mesh, id);
        Vector3 c[3];
        mesh.Corners(id, c);
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t nb = NAV_NeighbourAcross(mesh, id, e);
            const int32_t back = nb == COB_NoTriangle ? -1 : NAV_SharedEdge(mesh, nb, id);
            // Fill stores the edge as the neighbour numbers it, so a link the neighbour does not
            // return has no code to store and stays out of the record.
            if (back < 0) continue;
            r.neighbours[e] = d->Global(nb);
            r.codes = (r.codes & ~(3u << (e * 2))) | (uint32_t(back) << (e * 2));
            const Vector3 other = NAV_TriangleCentroid(mesh, nb);
            const Vector3 x = NAV_CrossingOnEdge(c[e], c[(e + 1) % 3], centre, other);
            // Truncated to whole tenths: lengths of 0.5 and 0.77 give 12.
            r.costs[e] = uint32_t(10.0f * (Length(x - centre) + Length(other - x)));
        }
    }
    d->slotOf_.assign(d->count_, NoSlot);
    // Sixteen 2-bit codes per word, rounded up to a multiple of four words: 100 triangles need 7
    // words and get 8.
    const size_t words = ((size_t(d->count_) + 15) / 16 + 3) & ~size_t(3);
    for (Slot& s : d->slots_) s.table.assign(words, 0xFFFFFFFFu);
    return d;
}

// Queued jobs hold a raw pointer to this object, so it must outlive them.
NavRoutingData::~NavRoutingData() { Reclaim(true); }

void NavRoutingData::Join() { Reclaim(true); }

// Frees the records of jobs that have run; with `wait` waits for the rest.
// A worker writes a record's status last, after the job's own work.
void NavRoutingData::Reclaim(bool wait) {
    for (size_t i = 0; i < jobs_.size();) {
        JobRecord* j = jobs_[i];
        if (j->status.load(std::memory_order_acquire) == 0) {
            if (!wait) {
                ++i;
                continue;
            }
            while (j->status.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        }
        JOB_FreeJob(j);
        // The last entry fills the gap, so i stays where it is and that entry is looked at next.
        jobs_[i] = jobs_.back();
        jobs_.pop_back();
    }
}

uint32_t NavRoutingData::Global(uint32_t id) const {
    const uint32_t e = COB_TriangleElement(id), t = COB_TriangleIndex(id);
    if (e >= base_.size()) return 0xFFFFFFFFu;
    // An index past its own element would otherwise land in the next one: with bases 0 and 5,
    // element 0 index 6 is refused, while element 1 index 2 gives 7.
    const uint32_t end = e + 1 < base_.size() ? base_[e + 1] : count_;
    return base_[e] + t < end ? base_[e] + t : 0xFFFFFFFFu;
}

int32_t NavRoutingData::NextStep(uint32_t from, uint32_t destination, int32_t* edge) {
    const uint32_t f = Global(from), d = Global(destination);
    if (f == 0xFFFFFFFFu || d == 0xFFFFFFFFu) return -1;
    Reclaim(false);
    const uint8_t slot = slotOf_[d];
    if (slot != NoSlot) {
        const uint32_t bit = 1u << slot;
        // Marked even while the job still runs, so a destination being polled is not the first to
        // be replaced once its table is ready.
        recent_.fetch_or(bit, std::memory_order_relaxed);
        if (inUse_.load(std::memory_order_acquire) & bit) return -1;
        const uint32_t code = CodeIn(slots_[slot], f);
        // Holds for triangles the search could not reach and for the destination itself, whose
        // code is never written.
        if (code == NoCode) return -1;
        const uint32_t nb = records_[f].neighbours[code];
        if (nb == 0xFFFFFFFFu) return -1;
        if (edge) *edge = int32_t(code);
        return int32_t(ids_[nb]);
    }
    if (inUse_.load(std::memory_order_acquire) == 0xFFFFFFFFu) return -1;
    uint32_t chosen = SlotCount;
    // Second chance: a recently used slot loses its mark and is passed once.
    for (uint32_t tries = 0; tries < 2 * SlotCount + 1 && chosen == SlotCount; ++tries) {
        const uint32_t c = rotating_;
        rotating_ = (rotating_ + 1) % SlotCount;
        const uint32_t bit = 1u << c;
        if (inUse_.load(std::memory_order_acquire) & bit) continue;
        if (recent_.load(std::memory_order_relaxed) & bit) {
            recent_.fetch_and(~bit, std::memory_order_relaxed);
            continue;
        }
        chosen = c;
    }
    if (chosen == SlotCount) return -1;
    Slot& s = slots_[chosen];
    // Without this the old destination would still find the slot and read steps that lead to the
    // new one.
    if (s.destination < count_) slotOf_[s.destination] = NoSlot;
    s.destination = d;
    slotOf_[d] = uint8_t(chosen);
    std::fill(s.table.begin(), s.table.end(), 0xFFFFFFFFu);
    JobRecord* job = JOB_AllocJob(&RunJob, 2, 0, 0, 0);
    if (!job) {
        slotOf_[d] = NoSlot;
        s.destination = 0xFFFFFFFFu;
        return -1;
    }
    job->Value(0).address = this;
    job->Value(1).size = chosen;
    // Set before the push: a worker could otherwise finish and clear the bit first, leaving the
    // slot in use for good.
    inUse_.fetch_or(1u << chosen, std::memory_order_release);
    jobs_.push_back(job);
    if (!queue_->PushJob(job)) {
        // Not queued: run here so the slot never stays in use.
        JOB_RunJob(job);
    }
    return -1;
}

void NavRoutingData::RunJob(JobRunRecord* run) {
    auto* self = static_cast<NavRoutingData*>(run->job->Value(0).address);
    const uint32_t slot = run->job->Value(1).size;
    self->Fill(slot);
    // The release pairs with the acquire in NextStep, which makes the whole table visible once the
    // bit reads clear.
    self->inUse_.fetch_and(~(1u << slot), std::memory_order_release);
    run->result = 1;
}

// Dijkstra from the destination: each triangle reached keeps the code of
// its edge that leads back toward it.
void NavRoutingData::Fill(uint32_t slot) {
    Slot& s = slots_[slot];
    const uint32_t d = s.destination;
    std::vector<uint64_t> dist(count_, UINT64_MAX);
    using Entry = std::pair<uint64_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    dist[d] = 0;
    open.push({0, d});
    while (!open.empty()) {
        const auto [cost, u] = open.top();
        open.pop();
        // Cheaper ways push a second entry instead of moving the first; the outdated one is
        // dropped here.
        if (cost != dist[u]) continue;
        const Record& r = records_[u];
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t v = r.neighbours[e];
            if (v == 0xFFFFFFFFu) continue;
            const uint64_t c = cost + r.costs[e];
            if (c >= dist[v]) continue;
            dist[v] = c;
            const uint32_t back = (r.codes >> (e * 2)) & 3u;
            uint32_t& w = s.table[v >> 4];
            const uint32_t shift = (v & 15) * 2;
            // Triangle 37 has its code in word 2 at bit 10.
            w = (w & ~(3u << shift)) | (back << shift);
            open.push({c, v});
        }
    }
}

void NAV_ComputeRouting(COB& map) {
    // A mesh without triangles leaves routing null, so the next call tries again.
    if (map.routing || !map.mesh) return;
    map.routing = NavRoutingData::Build(*map.mesh);
}

int32_t NAV_RoutingNextStep(COB& map, uint32_t from, uint32_t destination, int32_t* edge) {
    return map.routing ? map.routing->NextStep(from, destination, edge) : -1;
}
