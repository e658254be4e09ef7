#include "world/ObjectPass.h"

#include "kernel/EngineKernel.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectSteps.h"

namespace {

// Holder and father climbs are bounded: bad data must not hang a pass.
constexpr int kMaxClimb = 4096;

// Lists are in no memory order, and each visit would wait for the object's
// record, then for what the record points to (father, first component).
// The walk fetches the record two stages ahead of itself and what it points
// to one stage ahead. The helpers are forced inline: as functions of loads
// and prefetches only the optimiser takes them for pure and drops their calls.
constexpr size_t kFetchStage = 10;

// The two lines of the record that a visit reads (a 128-byte pair).
[[gnu::always_inline]] inline void FetchRecord(const OBJ* o) {
    __builtin_prefetch(&o->status);
    __builtin_prefetch(&o->components);
}

// Three lines from p on (a placement block).
[[gnu::always_inline]] inline void FetchBlock(const void* p) {
    const char* c = static_cast<const char*>(p);
    __builtin_prefetch(c);
    __builtin_prefetch(c + 64);
    __builtin_prefetch(c + 128);
}

// The record is in by now: the father's flags and the first component, and
// for an object whose placement is out of date what its recomputation
// reads (its local block, the father's placement).
[[gnu::always_inline]] inline void FetchLinked(const OBJ* o) {
    if (const OBJ_Hierarchy* h = o->hierarchy) {
        if (const OBJ* f = h->father) {
            __builtin_prefetch(&f->status);
            if ((o->status & OBJ_S_Dirty) && h->local) {
                FetchBlock(h->local);
                if (o->children) __builtin_prefetch(&o->inlineChildren);
                // Where the father's placement nearly always is; its
                // pointer is on the line still on its way.
                FetchBlock(f->inlineTransform);
            }
        }
    }
    if (!o->components.empty()) __builtin_prefetch(o->components[0]);
}

[[gnu::always_inline]] inline void FetchAhead(OBJ* const* items, size_t n, size_t i) {
    // Nearly every place has both stages ahead of it: one bound for them.
    if (i + 2 * kFetchStage < n) [[likely]] {
        if (const OBJ* o = items[i + 2 * kFetchStage]) FetchRecord(o);
        if (const OBJ* o = items[i + kFetchStage]) FetchLinked(o);
        return;
    }
    if (i + kFetchStage < n)
        if (const OBJ* o = items[i + kFetchStage]) FetchLinked(o);
}

// The parity rule as one masked compare: the status bits of a visited
// object, under the forcing and parity bits, are exactly `visited`.
struct Parity {
    uint32_t mask;
    uint32_t visited;
    Parity(const WOR_ListPass& p)
        : mask(p.forceBit | p.parityBit), visited(*p.kernelParity ? p.parityBit : 0u) {}
    bool Needs(const OBJ* o) const { return (o->status & mask) != visited; }
    // The new status, for the caller to go on from.
    uint32_t Mark(OBJ* o) const {
        const uint32_t s = (o->status & ~mask) | visited;
        o->status = s;
        return s;
    }
};

}  // namespace

bool WOR_NeedsVisit(const OBJ* o, const WOR_ListPass& p) { return Parity(p).Needs(o); }

void WOR_MarkVisited(OBJ* o, const WOR_ListPass& p) { Parity(p).Mark(o); }

void WOR_MarkNeedsVisit(OBJ* o, const WOR_ListPass& p) {
    o->status = *p.kernelParity ? (o->status & ~p.parityBit) : (o->status | p.parityBit);
}

namespace {

// The object to visit for the one at a list place: its holder's owner while
// that needs a visit, then the father while it needs one under the same
// holder (a child listed before its father waits for it). Out of line: in
// load order no object climbs, and the walk keeps its registers.
[[gnu::noinline]] OBJ* Climb(OBJ* o, const Parity parity) {
    for (int n = 0; n < kMaxClimb; ++n) {
        OBJ* owner = o->holder ? o->holder->OwnerObject() : nullptr;
        if (!owner || !parity.Needs(owner)) break;
        o = owner;
    }
    for (int n = 0; n < kMaxClimb; ++n) {
        OBJ* f = o->Father();
        if (!f || !parity.Needs(f) || f->holder != o->holder) break;
        // The objects climbed over are visited next, each on its father's
        // heels, and no fetch ahead reached their components.
        if (!o->components.empty()) __builtin_prefetch(o->components[0]);
        o = f;
    }
    return o;
}

// Whether the object at a place is the one visited: it has no holder, and no
// father that needs a visit first (a father with a holder is not climbed to
// from an object without one).
[[gnu::always_inline]] inline bool VisitedInPlace(const OBJ* o, const Parity& parity) {
    if (o->holder) return false;
    const OBJ_Hierarchy* h = o->hierarchy;
    const OBJ* f = h ? h->father : nullptr;
    return !f || !parity.Needs(f) || f->holder;
}

// The walk with its step known here, so that the common steps run inline.
// The record is taken by value: its fields stay in registers across steps.
template <class Step>
void Walk(const WOR_ListPass p, Step step) {
    for (int rank = 0; rank < WOR_RankCount; ++rank) {
        WOR_ObjectList& list = p.lists[rank];
        OBJ* const* items = list.items.data();
        size_t count = list.Count();
        Parity parity(p);
        // A place examined again after a climb has had its fetches.
        size_t fetched = ~size_t(0);
        for (size_t i = 0; i < count;) {
            if (i != fetched) {
                FetchAhead(items, count, i);
                fetched = i;
            }
            OBJ* const at = items[i];
            if (!at || !parity.Needs(at)) {
                ++i;
                continue;
            }
            OBJ* const o = VisitedInPlace(at, parity) ? at : Climb(at, parity);
            if (WOR_UpdateObjectActivation(o, parity.Mark(o))) step(o);
            // A step may grow, shrink or move the list, and may run a nested
            // pass that flips the kernel's parity.
            items = list.items.data();
            count = list.Count();
            parity = Parity(p);
            // i is examined again when another object was visited for it, or
            // when the step moved something else into place i (a rank change).
            if (o == at && i < count && items[i] == o) ++i;
        }
    }
    *p.kernelParity ^= 1u;
}

}  // namespace

void WOR_RunListPass(const WOR_ListPass& record) {
    // A copy that no step can reach, so that its fields stay in registers.
    const WOR_ListPass p = record;
    if (p.step == &OBJ_ActivateModifiers)
        Walk(p, [](OBJ* o) { OBJ_ActivateModifiersStep(o); });
    else if (p.step == &OBJ_PostUpdateComponents)
        Walk(p, [](OBJ* o) { OBJ_PostUpdateComponentsStep(o, true); });
    else
        Walk(p, p.step);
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
