// PPF_: graphs of nodes and weighted links that a script builds for
// itself, double-buffered while locked for searching, and the shortest
// paths found on them.

#include "script/lib/PathGraphLib.h"

#include <cmath>
#include <cstring>

#include "script/vm/Component.h"
#include "script/vm/Keywords.h"
#include "script/lib/Tasks.h"
#include "script/lib/LibValues.h"
#include "script/lib/NativeAdapter.h"
#include "script/lib/Stubs.h"

using mth::Vector3;
using scr::Pop;
using scr::Pushed;
using scr::Under;

namespace {

// Keeps a script instance's graphs and path slots in one PPF_Storage, owned through the
// component's pathGraphs pointer and created on first need. Nodes are added to an open graph, or
// to its pending copy while it is locked; searches need a locked graph. PPF_GraphShortway searches
// within the call and leaves the path in a slot, and PPF_PathNodesGet collects it. Between the
// two, the graph's running count holds off SCR_CommitPendingData, which puts the pending copy in
// place. The PPF_eval_ adapters at the end move arguments and results between the script stack and
// these natives.
void Refused(const char* what, int32_t value) { scr::LibRefuse("path graphs: %s (%d) refused", what, value); }

// With create false this is a pure lookup, and null then means the instance has made no graph or
// slot yet. With create true, null is left for a null component.
PPF_Storage* Storage(SCR_Component* c, bool create) {
    if (!c) return nullptr;
    if (!c->pathGraphs && create) c->pathGraphs = new PPF_Storage;
    return c->pathGraphs;
}

// An existing graph, or null.
PPF_Graph* GraphAt(SCR_Component* c, int32_t g) {
    // Looks up without creating, so asking about a graph never allocates. The result points into a
    // vector that PPF_GraphNodeAdd may grow, so it must not be kept across such a call.
    PPF_Storage* s = Storage(c, false);
    if (!s || g < 0 || size_t(g) >= s->graphs.size()) return nullptr;
    return &s->graphs[size_t(g)];
}

// The pointer is valid until the slots vector grows, which both PPF_PathSlotGet and
// PPF_PathNodesGet can cause.
PPF_PathSlot* SlotAt(SCR_Component* c, int32_t slot) {
    PPF_Storage* s = Storage(c, false);
    if (!s || slot < 0 || size_t(slot) >= s->slots.size()) return nullptr;
    return &s->slots[size_t(slot)];
}

// A float truncated into a 16-bit field (out-of-range values saturate
// rather than being undefined).
int16_t Truncated16(float v) {
    // NaN is the one value unequal to itself; it would pass both range tests below, so it is
    // turned into 0 first.
    if (!(v == v)) return 0;
    // Rounds toward zero before the range tests: 12.7 gives 12, -12.7 gives -12, and 32767.9 still
    // fits as 32767.
    const float t = std::trunc(v);
    if (t > 32767.0f) return 32767;
    if (t < -32768.0f) return -32768;
    return int16_t(t);
}

// PPF_Graph has no destructor, so the pending copy must be deleted by hand. This also lets the
// graphs vector reallocate, carrying the raw pointer along without freeing it. One level is
// enough, because a pending graph is never given a pending graph of its own.
void FreeGraph(PPF_Graph& g) {
    delete g.pending;
    g.pending = nullptr;
}

}  // namespace

void PPF_Free(SCR_Component* c) {
    if (!c || !c->pathGraphs) return;
    // The pending copies go first: once the storage is deleted, nothing points to them any more.
    for (PPF_Graph& g : c->pathGraphs->graphs) FreeGraph(g);
    delete c->pathGraphs;
    // Cleared so that a second call does nothing and a later native can start again with new
    // storage.
    c->pathGraphs = nullptr;
}

void SCR_CommitPendingData(SCR_Component* c) {
    PPF_Storage* s = c ? c->pathGraphs : nullptr;
    if (!s) return;
    for (PPF_Graph& g : s->graphs) {
        // A graph is replaced only when the script has unlocked it and every search on it has been
        // collected; otherwise its pending copy waits for a later call.
        if (!g.pending || g.lock != 0 || g.running != 0) continue;
        // The pending content replaces the old content, it is not appended: a graph of 10 nodes
        // with 4 pending ends up with 4. The vectors must be moved out before FreeGraph deletes
        // their owner.
        g.nodes = std::move(g.pending->nodes);
        g.links = std::move(g.pending->links);
        FreeGraph(g);
        // Locked again at once, so searches can use the new nodes and further additions start a
        // fresh pending copy.
        g.lock = 1;
    }
}

// ---- natives ----

int32_t PPF_GraphNodeAdd(SCR_Component* c, int32_t graph, const Vector3* position, int32_t linkCount,
                         const int32_t* targets, const float* costs) {
    // Checked before any storage is made, so a wild index cannot make the vector below grow
    // without bound.
    if (graph < 0 || graph >= PPF_MaxGraphs) {
        Refused("graph index", graph);
        return -1;
    }
    PPF_Storage* s = Storage(c, true);
    if (!s) return -1;
    // Graphs come into being by use: adding to graph 5 first creates graphs 0 to 5, the lower ones
    // empty and open.
    if (size_t(graph) + 1 > s->graphs.size()) s->graphs.resize(size_t(graph) + 1);
    PPF_Graph& g = s->graphs[size_t(graph)];
    PPF_Graph* build = &g;
    // While locked, the node goes to the pending copy. The index returned then counts within that
    // copy, so the first node added after locking is 0 again.
    if (g.lock != 0) {
        if (!g.pending) g.pending = new PPF_Graph;
        build = g.pending;
    }
    const uint32_t n = linkCount > 0 ? uint32_t(linkCount) : 0;
    // Tested before anything is stored, so a refused node leaves no links behind. The link limit
    // also keeps the first-link index below within 16 bits.
    if (build->nodes.size() >= PPF_MaxNodes || build->links.size() + n > PPF_MaxLinks) {
        Refused("node beyond the 16-bit indices of a graph", graph);
        return -1;
    }
    // A node owns a run of the shared link array, given by its first index and its length: with 7
    // links stored, a node with 3 takes entries 7 to 9. Its links must therefore be appended right
    // after it, before another node is added.
    MTH_PathNode node{Truncated16(position->x), Truncated16(position->y), Truncated16(position->z),
                      uint16_t(build->links.size()), uint16_t(n)};
    build->nodes.push_back(node);
    // Targets are not compared with the nodes present, so a link can name a node that is added
    // later. Costs lose their fraction: 2.9 is stored as 2.
    for (uint32_t i = 0; i < n; ++i) build->links.push_back({uint16_t(targets[i]), Truncated16(costs[i])});
    return int32_t(build->nodes.size()) - 1;
}

void PPF_GraphNodePosGet(SCR_Component* c, int32_t graph, int32_t node, Vector3* position) {
    const PPF_Graph* g = GraphAt(c, graph);
    // Reads the graph in place, not its pending copy. On refusal the caller's position is left as
    // it was.
    if (!g || node < 0 || size_t(node) >= g->nodes.size()) {
        Refused("node of no graph", node);
        return;
    }
    const MTH_PathNode& p = g->nodes[size_t(node)];
    *position = {float(p.x), float(p.y), float(p.z)};
}

int32_t PPF_GraphShortway(SCR_Component* c, int32_t graph, int32_t slot, int32_t start, int32_t destination) {
    PPF_PathSlot* s = SlotAt(c, slot);
    if (!s) {
        Refused("path slot", slot);
        return -1;
    }
    // A result not yet collected blocks the slot, so a new search cannot overwrite a path the
    // script still has to read.
    if (s->holdsResult) return -1;
    s->start = start;
    s->destination = destination;
    s->searching = 1;
    PPF_Graph* g = GraphAt(c, graph);
    // A missing, open or empty graph is declined. The start and destination are already stored by
    // then, and since holdsResult is still 0 the slot can be tried again.
    if (!g || g->lock == 0 || g->nodes.empty()) return -1;
    // Holds the graph in place until PPF_PathNodesGet collects the result; the slot remembers the
    // graph index so that the right count is lowered.
    ++g->running;
    s->graph = graph;
    const int32_t found = MTH_FindShortestPath(uint32_t(g->nodes.size()), g->nodes.data(), uint32_t(g->links.size()),
                                               g->links.data(), uint32_t(start), uint32_t(destination), s->path,
                                               PPF_PathCapacity);
    if (found < 0) Refused("path longer than a slot holds", int32_t(PPF_PathCapacity));
    // A failed search still counts as a result, of length 0: it must be collected like any other,
    // or the graph's running count stays up.
    s->length = found < 0 ? 0 : found;
    s->searching = 0;
    s->holdsResult = 1;
    // 0 means the search was accepted, not that a path exists; the length comes from
    // PPF_PathNodesGet.
    return 0;
}

int32_t PPF_PathSlotGet(SCR_Component* c) {
    PPF_Storage* s = Storage(c, true);
    if (!s) return -1;
    // Nothing here gives a slot back before PPF_Free, so a script should keep and reuse the index
    // it gets.
    if (s->slots.size() >= size_t(PPF_MaxPathSlots)) {
        Refused("path slot count", int32_t(s->slots.size()));
        return -1;
    }
    s->slots.emplace_back();
    return int32_t(s->slots.size()) - 1;
}

int32_t PPF_PathNodesGet(SCR_Component* c, int32_t slot, int32_t* path, uint32_t capacity) {
    if (slot < 0 || slot >= PPF_MaxPathSlots) {
        Refused("path slot", slot);
        return -1;
    }
    PPF_Storage* s = Storage(c, true);
    if (!s) return -1;
    // A slot index can be used without PPF_PathSlotGet: the vector grows to include it, and a new
    // slot simply has no result.
    if (size_t(slot) + 1 > s->slots.size()) s->slots.resize(size_t(slot) + 1);
    PPF_PathSlot& p = s->slots[size_t(slot)];
    if (p.searching || !p.holdsResult) return -1;
    uint32_t n = uint32_t(p.length);
    if (n > capacity) {
        Refused("path array smaller than the path", p.length);
        // The copy is cut to the array, but the full length is returned: a path of 12 nodes with
        // room for 8 copies 8 and answers 12.
        n = capacity;
    }
    if (n) std::memcpy(path, p.path, size_t(n) * 4);
    // Collecting is one-time: a second call answers -1, and the slot is ready for another search.
    p.holdsResult = 0;
    if (PPF_Graph* g = GraphAt(c, p.graph); g && g->running > 0) --g->running;
    return p.length;
}

int32_t PPF_PathStartNodeGet(SCR_Component* c, int32_t slot) {
    const PPF_PathSlot* s = SlotAt(c, slot);
    // A slot that exists but was never searched answers 0, its initial value; -1 means there is no
    // such slot.
    return s ? s->start : -1;
}
int32_t PPF_PathDestNodeGet(SCR_Component* c, int32_t slot) {
    const PPF_PathSlot* s = SlotAt(c, slot);
    return s ? s->destination : -1;
}
int32_t PPF_GraphRunningJobNbGet(SCR_Component* c, int32_t graph) {
    const PPF_Graph* g = GraphAt(c, graph);
    // Counts results waiting to be collected, since the search itself has ended by the time
    // PPF_GraphShortway returns.
    return g ? g->running : 0;
}
void PPF_GraphLockSet(SCR_Component* c, int32_t graph, int32_t lock) {
    // Unlocking does not swap in the pending nodes by itself; that waits for
    // SCR_CommitPendingData. A graph that does not exist is passed over and not created.
    if (PPF_Graph* g = GraphAt(c, graph)) g->lock = lock;
}
int32_t PPF_GraphLockGet(SCR_Component* c, int32_t graph) {
    const PPF_Graph* g = GraphAt(c, graph);
    // A missing graph reads 0, the same as an open one.
    return g ? g->lock : 0;
}

// ---- adapters ----

namespace {

uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

SCR_Component* Instance() {
    MDF* m = SCR_TakeTargetComponent();
    // The type key must be compared before the downcast, which checks nothing itself. The natives
    // accept the null given for other components.
    return m && m->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(m) : nullptr;
}

// The native is a template argument, so one body serves the getters that take an index and answer
// an int.
template <int32_t (*F)(SCR_Component*, int32_t)>
uintptr_t IndexToInt(uint32_t* ip) {
    SCR_Component* c = Instance();
    int32_t i;
    if (!SCR_PopInt(i)) return Under(ip);
    return Pushed(ip, SCR_PushInt(F(c, i)));
}

}  // namespace

uintptr_t PPF_eval_GraphNodeAdd(uint32_t* ip) {
    SCR_Component* c = Instance();
    uint32_t costWords = 0, targetWords = 0;
    const uint8_t* costs = scr::PopArray(costWords);
    // The targets are popped only if the costs were there, so a single null test below covers both
    // arrays.
    const uint8_t* targets = costs ? scr::PopArray(targetWords) : nullptr;
    int32_t graph, n;
    Vector3 position;
    if (!targets || !SCR_PopInt(n) || !Pop(position) || !SCR_PopInt(graph)) return Under(ip);
    if (n > 0 && (uint32_t(n) > costWords || uint32_t(n) > targetWords)) {
        scr::Warn(ip, "link count beyond the target or cost array: only their own entries are used");
        // Cut to the shorter array: a count of 5 with 4 costs and 3 targets becomes 3. A negative
        // count passes through and adds a node without links.
        n = int32_t(costWords < targetWords ? costWords : targetWords);
    }
    // The arrays may lie unaligned in the script's storage.
    std::vector<int32_t> t(n > 0 ? size_t(n) : 0);
    std::vector<float> k(t.size());
    if (!t.empty()) {
        std::memcpy(t.data(), targets, t.size() * 4);
        std::memcpy(k.data(), costs, k.size() * 4);
    }
    return Pushed(ip, SCR_PushInt(PPF_GraphNodeAdd(c, graph, &position, n, t.data(), k.data())));
}

uintptr_t PPF_eval_GraphDisplay(uint32_t* ip) { return SCR_eval_TypeStub<SCR_StubPush::Nothing, 8, 8>(ip); }

uintptr_t PPF_eval_GraphNodePosGet(uint32_t* ip) {
    SCR_Component* c = Instance();
    uint8_t* out = SCR_PopValue(12);
    int32_t graph, node;
    if (!out || !SCR_PopInt(node) || !SCR_PopInt(graph)) return Under(ip);
    Vector3 v;
    // Loaded with the script's own value first, so that a refused node writes the same bytes back
    // and the variable keeps its content.
    std::memcpy(&v, out, 12);
    PPF_GraphNodePosGet(c, graph, node, &v);
    std::memcpy(out, &v, 12);
    return Done(ip);
}

uintptr_t PPF_eval_GraphShortway(uint32_t* ip) {
    SCR_Component* c = Instance();
    int32_t graph, slot, start, destination;
    if (!SCR_PopInt(destination) || !SCR_PopInt(start) || !SCR_PopInt(slot) || !SCR_PopInt(graph)) return Under(ip);
    return Pushed(ip, SCR_PushInt(PPF_GraphShortway(c, graph, slot, start, destination)));
}

uintptr_t PPF_eval_PathSlotGet(uint32_t* ip) {
    SCR_Component* c = Instance();
    return Pushed(ip, SCR_PushInt(PPF_PathSlotGet(c)));
}

uintptr_t PPF_eval_PathNodesGet(uint32_t* ip) {
    SCR_Component* c = Instance();
    uint32_t words = 0;
    uint8_t* path = scr::PopArray(words);
    int32_t slot;
    if (!path || !SCR_PopInt(slot)) return Under(ip);
    // The native fills an aligned copy, which is then moved byte by byte into the script's array.
    std::vector<int32_t> copy(words);
    const int32_t n = PPF_PathNodesGet(c, slot, copy.data(), words);
    // The length returned can exceed the array, so it is cut again here; -1 copies nothing but is
    // still pushed.
    if (n > 0) std::memcpy(path, copy.data(), size_t(uint32_t(n) < words ? uint32_t(n) : words) * 4);
    return Pushed(ip, SCR_PushInt(n));
}

uintptr_t PPF_eval_PathStartNodeGet(uint32_t* ip) { return IndexToInt<&PPF_PathStartNodeGet>(ip); }
uintptr_t PPF_eval_PathDestNodeGet(uint32_t* ip) { return IndexToInt<&PPF_PathDestNodeGet>(ip); }
uintptr_t PPF_eval_GraphRunningJobNbGet(uint32_t* ip) { return IndexToInt<&PPF_GraphRunningJobNbGet>(ip); }
uintptr_t PPF_eval_GraphLockGet(uint32_t* ip) { return IndexToInt<&PPF_GraphLockGet>(ip); }

uintptr_t PPF_eval_GraphLockSet(uint32_t* ip) {
    SCR_Component* c = Instance();
    int32_t graph, lock;
    if (!SCR_PopInt(lock) || !SCR_PopInt(graph)) return Under(ip);
    PPF_GraphLockSet(c, graph, lock);
    return Done(ip);
}
