// NET_: the waypoint network's functions, on the call's receiver. Node
// and link arguments come from scripts: every one is checked, and a bad
// one answers the function's failure value.

#include "script/lib/NetLib.h"

#include <algorithm>
#include <cstring>

#include "navigation/Network.h"
#include "script/lib/ResultPush.h"
#include "script/lib/TypeLibrary.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"

using mth::Vector3;
using scr::Full;
using scr::Pop;
using scr::Push;
using scr::Under;

namespace {

// Handlers take the script's instruction pointer and return the pointer to continue from. Next is
// the return for those that push nothing. Under is returned as soon as an argument cannot be
// popped, before the network is touched.
uintptr_t Next(uint32_t* ip) { return scr::NextOne(ip); }
using scr::PushedFloat;
using scr::PushedInt;
using scr::PushedVector;

// Looked up afresh by each handler once its arguments are off the stack. The result can be null,
// so handlers that read or write the network test it first and fall back to their failure value.
NET* Receiver() { return SCR_TypeTarget<NET>(NET_TypeKey); }

// What a query leaves behind is cleared after it.
void ResetFilterAndParams(bool params, bool filter) {
    // Callers run this after the query has its result, because clearing earlier would take the
    // script's filter and parameters away from the search they were set for. Note the argument
    // order: params comes first, filter second.
    if (filter) WOR_ResetObjectFilter(nullptr);
    if (params) NET_ResetSearchParams();
}

uintptr_t GetNodeCount(uint32_t* ip) {
    NET* n = Receiver();
    return PushedInt(ip, n ? int32_t(n->nodes.size()) : 0);
}
// Arguments come off the stack last first, so the script passes node, then rank. Rank counts only
// the links that NET_AcceptedLinks lets through, not all links of the node. With three accepted
// links, rank 2 gives the third link's target, while 3 or -1 gives -1.
uintptr_t NextRank(uint32_t* ip) {
    int32_t node, rank;
    if (!SCR_PopInt(rank) || !SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    int32_t r = -1;
    if (n) {
        const auto links = NET_AcceptedLinks(*n, node);
        if (rank >= 0 && size_t(rank) < links.size()) r = links[size_t(rank)]->target;
    }
    ResetFilterAndParams(true, true);
    return PushedInt(ip, r);
}
uintptr_t NextRandom(uint32_t* ip) {
    int32_t node;
    if (!SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    const int32_t r = n ? NET_NextRandom(*n, node) : -1;
    ResetFilterAndParams(true, true);
    return PushedInt(ip, r);
}
uintptr_t NextSight(uint32_t* ip) {
    Vector3 d;
    int32_t node;
    if (!Pop(d) || !SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    const int32_t r = n ? NET_NextSight(*n, node, d) : -1;
    ResetFilterAndParams(true, true);
    return PushedInt(ip, r);
}
// Only the object filter is cleared here; search parameters set through ShortSetParams survive
// this call, unlike after NextRank or ShortPath.
uintptr_t NearestNodeOfPos(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    NET* n = Receiver();
    const int32_t r = n ? n->NearestNode(p) : -1;
    ResetFilterAndParams(false, true);
    return PushedInt(ip, r);
}
uintptr_t NodeByBoxPos(uint32_t* ip) {
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    NET* n = Receiver();
    return PushedInt(ip, n ? n->NodeByBox(p) : -1);
}
// The pair is passed to GetLink in order, from then to. A missing link answers 0, which a script
// cannot tell from a link whose capacity is 0.
uintptr_t LinkCapaGet(uint32_t* ip) {
    int32_t from, to;
    if (!SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    NET* n = Receiver();
    const NET_Link* l = n ? n->GetLink(from, to) : nullptr;
    return PushedInt(ip, l ? int32_t(l->capacity) : 0);
}
uintptr_t LinkCapaSet(uint32_t* ip) {
    int32_t from, to, set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set) || !SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    NET* n = Receiver();
    // Set bits are added before clear bits are removed, so a bit named in both ends up cleared.
    // Capacity 5 with set 2 and clear 3 becomes 7, then 4. A missing link is skipped silently and
    // the script carries on.
    if (NET_Link* l = n ? n->GetLink(from, to) : nullptr) l->capacity = (l->capacity | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t NodeLinkGetCount(uint32_t* ip) {
    int32_t node;
    if (!SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    // A null network counts as 0 links. The count covers accepted links only, so the current
    // filter and parameters can change it, and both are cleared afterwards.
    const int32_t r = n ? int32_t(NET_AcceptedLinks(*n, node, SIZE_MAX).size()) : 0;
    ResetFilterAndParams(true, true);
    return PushedInt(ip, r);
}
uintptr_t NodeGetPos(uint32_t* ip) {
    int32_t node;
    if (!SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    return PushedVector(ip, n && n->ValidNode(node) ? NET_ObjectPosition(n->nodes[size_t(node)].object) : Vector3{});
}
uintptr_t NodeGetObj(uint32_t* ip) {
    int32_t node;
    if (!SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    OBJ* o = n && n->ValidNode(node) ? n->nodes[size_t(node)].object : nullptr;
    // A bad node still pushes a null object, so the script gets one result either way. Full is
    // returned only when the push itself fails.
    return scr::PushObject(o) ? Next(ip) : Full(ip);
}
uintptr_t MergeIdGet(uint32_t* ip) {
    NET* n = Receiver();
    return PushedInt(ip, n ? n->mergeId : 0);
}
uintptr_t ObjGetNode(uint32_t* ip) {
    // SCR_PopObjectRef reports no failure of its own here, so the empty stack is tested first. A
    // null reference is a legal argument and answers -1 rather than underflow.
    if (SCR_Stack.count == 0) return Under(ip);
    void* o = SCR_PopObjectRef();
    NET* n = Receiver();
    return PushedInt(ip, n && o ? n->ObjectNode(static_cast<OBJ*>(o)) : -1);
}
uintptr_t NodeSetPound(uint32_t* ip) {
    float pound;
    int32_t node;
    if (!SCR_PopFloat(pound) || !SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    if (n && n->ValidNode(node)) n->nodes[size_t(node)].pound = pound;
    return Next(ip);
}
uintptr_t NodeGetPound(uint32_t* ip) {
    int32_t node;
    if (!SCR_PopInt(node)) return Under(ip);
    NET* n = Receiver();
    // A bad node reads as 0, the same as a node whose pound really is 0.
    return PushedFloat(ip, n && n->ValidNode(node) ? n->nodes[size_t(node)].pound : 0.0f);
}
uintptr_t LinkUserVectorSet(uint32_t* ip) {
    Vector3 v;
    int32_t from, to, which;
    if (!Pop(v) || !SCR_PopInt(which) || !SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    NET* n = Receiver();
    NET_Link* l = n ? n->GetLink(from, to) : nullptr;
    // Each link is indexed here with 0 or 1 only. Any other value from the script would write
    // outside the vectors, so it is dropped; LinkUserVectorGet answers a default vector for the
    // same values.
    if (l && (which == 0 || which == 1)) l->user[which] = v;
    return Next(ip);
}
uintptr_t LinkUserVectorGet(uint32_t* ip) {
    int32_t from, to, which;
    if (!SCR_PopInt(which) || !SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    NET* n = Receiver();
    const NET_Link* l = n ? n->GetLink(from, to) : nullptr;
    return PushedVector(ip, l && (which == 0 || which == 1) ? l->user[which] : Vector3{});
}
// One body serves both path functions; the template flag is handed to NET_FindPath to choose the
// search. The script passes array, maximum, start, goal, and they are popped in reverse.
template <bool Dijkstra>
uintptr_t ShortPath(uint32_t* ip) {
    int32_t maximum, start, goal;
    uint32_t words = 0;
    if (!SCR_PopInt(goal) || !SCR_PopInt(start) || !SCR_PopInt(maximum)) return Under(ip);
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    NET* n = Receiver();
    int32_t r = 0;
    // With an invalid end node no search runs: the array keeps its contents and the script
    // receives 0.
    if (n && n->ValidNode(start) && n->ValidNode(goal)) {
        // Never more than the script's array holds.
        const int32_t room = std::min<int32_t>(std::max(maximum, 0), int32_t(words));
        // The extra element keeps the buffer non-empty, so data() is a usable pointer even when
        // room is 0. A maximum of 100 with a 32-word array gives room 32; a maximum of -5 gives
        // room 0.
        std::vector<int32_t> out(size_t(room) + 1);
        r = NET_FindPath(*n, out.data(), room, start, goal, Dijkstra);
        // The copy relies on r lying between 0 and room: a larger count would run past the
        // script's array, and a negative one would turn into a huge size. Entries beyond r are
        // left as they were.
        std::memcpy(array, out.data(), size_t(r) * 4);
    }
    ResetFilterAndParams(true, true);
    return PushedInt(ip, r);
}
uintptr_t ShortSetParams(uint32_t* ip) {
    int32_t type, value;
    if (!SCR_PopInt(value) || !SCR_PopInt(type)) return Under(ip);
    (void)Receiver();
    // The parameters are not stored in the network, so this works without a receiver. They last
    // until a query that resets them, which means a script sets them again before each such
    // search.
    NET_SetSearchParam(type, value);
    return Next(ip);
}
uintptr_t ShortGetDist(uint32_t* ip) {
    (void)Receiver();
    // The distance is read from the shared search parameters, not from the receiver, so it is not
    // tied to a particular network.
    return PushedFloat(ip, NET_Params().lastDistance);
}
uintptr_t FilteredCount(uint32_t* ip) {
    NET* n = Receiver();
    return PushedInt(ip, n ? int32_t(n->filtered.size()) : 0);
}
uintptr_t FilteredNode(uint32_t* ip) {
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    NET* n = Receiver();
    // The sign is tested before the cast, since a negative index would become a very large size_t.
    // With four entries, 3 is the last valid index and 4 answers -1.
    const bool ok = n && index >= 0 && size_t(index) < n->filtered.size();
    return PushedInt(ip, ok ? n->filtered[size_t(index)] : -1);
}
uintptr_t CustomBitsSet(uint32_t* ip) {
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    // Same rule as LinkCapaSet, clear wins: bits 8 with set 3 and clear 1 become 11, then 10.
    if (NET* n = Receiver()) n->customBits = (n->customBits | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t CustomBitsGet(uint32_t* ip) {
    NET* n = Receiver();
    return PushedInt(ip, n ? int32_t(n->customBits) : 0);
}
uintptr_t LinkFlagGet(uint32_t* ip) {
    int32_t from, to;
    if (!SCR_PopInt(to) || !SCR_PopInt(from)) return Under(ip);
    NET* n = Receiver();
    const NET_Link* l = n ? n->GetLink(from, to) : nullptr;
    return PushedInt(ip, l ? int32_t(l->flags) : 0);
}

}  // namespace

void NET_RegisterLibrary() {
    // Ids are written out because they have gaps, such as 113 to 115 and 131 to 150, so a row's
    // position does not give its id. The last column names a native entry where there is one; both
    // path rows share NET_FindPath, as only the flag differs.
    static const SCR_LibraryRow rows[] = {
        {102, "NET_GetNodeCount", &GetNodeCount, nullptr},
        {103, "NET_NextRank", &NextRank, nullptr},
        {104, "NET_NextRandom", &NextRandom, SCR_NativeEntry(&NET_NextRandom)},
        {105, "NET_NextSight", &NextSight, SCR_NativeEntry(&NET_NextSight)},
        {106, "NET_NearestNodeOfPos", &NearestNodeOfPos, nullptr},
        {107, "NET_NodeByBoxPos", &NodeByBoxPos, nullptr},
        {108, "NET_LinkCapaGet", &LinkCapaGet, nullptr},
        {109, "NET_LinkCapaSet", &LinkCapaSet, nullptr},
        {110, "NET_NodeLinkGetCount", &NodeLinkGetCount, nullptr},
        {111, "NET_NodeGetPos", &NodeGetPos, nullptr},
        {112, "NET_NodeGetObj", &NodeGetObj, nullptr},
        {113, "NET_MergeIDGet", &MergeIdGet, nullptr},
        {115, "NET_ObjGetNode", &ObjGetNode, nullptr},
        {116, "NET_NodeSetPound", &NodeSetPound, nullptr},
        {117, "NET_NodeGetPound", &NodeGetPound, nullptr},
        {118, "NET_LinkUserVectorSet", &LinkUserVectorSet, nullptr},
        {119, "NET_LinkUserVectorGet", &LinkUserVectorGet, nullptr},
        {120, "NET_ShortPath", &ShortPath<false>, SCR_NativeEntry(&NET_FindPath)},
        {121, "NET_ShortPathDijkstra", &ShortPath<true>, SCR_NativeEntry(&NET_FindPath)},
        {122, "NET_ShortSetParams", &ShortSetParams, SCR_NativeEntry(&NET_SetSearchParam)},
        {123, "NET_ShortGetDist", &ShortGetDist, nullptr},
        {130, "NET_ShortGetFilteredCount", &FilteredCount, nullptr},
        {131, "NET_ShortGetFilteredNode", &FilteredNode, nullptr},
        {150, "NET_CustomBitsSet", &CustomBitsSet, nullptr},
        {151, "NET_CustomBitsGet", &CustomBitsGet, nullptr},
        {152, "NET_LinkFlagGet", &LinkFlagGet, nullptr},
    };
    // The key must be the one Receiver looks up, so that these functions find the network they are
    // called on.
    SCR_RegisterLibraryRows(rows, NET_TypeKey);
}
