#include "world/ObjectPass.h"

#include "kernel/EngineKernel.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace {

// Holder and father climbs are bounded: bad data must not hang a pass.
constexpr int kMaxClimb = 4096;

// Lists are in no memory order, and each visit would wait for the object's
// record, then for what the record points to (father, component). The walk
// fetches them in stages ahead of itself. The helpers are forced inline: as
// functions of loads and prefetches only the optimiser takes them for pure
// and drops their calls.
constexpr size_t kFetchStage = 4;

// The two lines of the record that a visit reads.
[[gnu::always_inline]] inline void FetchRecord(const OBJ* o) {
    __builtin_prefetch(&o->status);
    __builtin_prefetch(&o->components);
}

// The record is in by now; what lies outside it only for some objects.
[[gnu::always_inline]] inline void FetchBehind(const OBJ* o) {
    if (o->transforms) __builtin_prefetch(&o->transforms->position);
    if (!o->components.empty()) __builtin_prefetch(o->components.data());
}

// The father and the first component.
[[gnu::always_inline]] inline void FetchLinked(const OBJ* o) {
    if (o->hierarchy && o->hierarchy->father) __builtin_prefetch(&o->hierarchy->father->status);
    if (!o->components.empty() && o->components[0]) __builtin_prefetch(o->components[0]);
}

[[gnu::always_inline]] inline void FetchAhead(const WOR_ObjectList& list, size_t i) {
    const size_t n = list.Count();
    if (i + 3 * kFetchStage < n)
        if (const OBJ* o = list[i + 3 * kFetchStage]) FetchRecord(o);
    if (i + 2 * kFetchStage < n)
        if (const OBJ* o = list[i + 2 * kFetchStage]) FetchBehind(o);
    if (i + kFetchStage < n)
        if (const OBJ* o = list[i + kFetchStage]) FetchLinked(o);
}

}  // namespace

bool WOR_NeedsVisit(const OBJ* o, const WOR_ListPass& p) {
    const bool parity = (o->status & p.parityBit) != 0;
    return (o->status & p.forceBit) || parity != (*p.kernelParity != 0);
}

void WOR_MarkVisited(OBJ* o, const WOR_ListPass& p) {
    o->status &= ~p.forceBit;
    o->status = *p.kernelParity ? (o->status | p.parityBit) : (o->status & ~p.parityBit);
}

void WOR_MarkNeedsVisit(OBJ* o, const WOR_ListPass& p) {
    o->status = *p.kernelParity ? (o->status & ~p.parityBit) : (o->status | p.parityBit);
}

void WOR_RunListPass(const WOR_ListPass& p) {
    for (int rank = 0; rank < WOR_RankCount; ++rank) {
        WOR_ObjectList& list = p.lists[rank];
        for (size_t i = 0; i < list.Count();) {
            FetchAhead(list, i);
            OBJ* o = list[i];
            if (!o || !WOR_NeedsVisit(o, p)) {
                ++i;
                continue;
            }
            bool climbed = false;
            for (int n = 0; n < kMaxClimb; ++n) {
                OBJ* owner = o->holder ? o->holder->OwnerObject() : nullptr;
                if (!owner || !WOR_NeedsVisit(owner, p)) break;
                o = owner;
                climbed = true;
            }
            for (int n = 0; n < kMaxClimb; ++n) {
                OBJ* f = o->Father();
                if (!f || !WOR_NeedsVisit(f, p) || f->holder != o->holder) break;
                o = f;
                climbed = true;
            }
            WOR_MarkVisited(o, p);
            if (WOR_UpdateObjectActivation(o)) p.step(o);
            // i is examined again when another object was visited for it, or
            // when the step moved something else into place i (a rank change).
            if (!climbed && i < list.Count() && list[i] == o) ++i;
        }
    }
    *p.kernelParity ^= 1u;
}

WOR_ListPass WOR_ApplyPassRecord() {
    EngineKernel* k = ENG_GetKernel();
    OBJ_KernelState* s = WOR_Objects();
    return {s ? s->apply : nullptr, OBJ_S_ForceApply, OBJ_S_ApplyParity, k ? &k->applyParity : nullptr,
            &OBJ_ActivateModifiers};
}

void WOR_ApplyPass() {
    const WOR_ListPass pass = WOR_ApplyPassRecord();
    if (!pass.lists || !pass.kernelParity) return;
    WOR_RunListPass(pass);
}
