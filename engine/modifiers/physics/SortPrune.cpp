/*
 * Finds which boxes overlap by keeping their minimum and maximum endpoints sorted on up to three
 * axes. Whenever two endpoints change places, Exchange updates one bit for that pair and axis, and
 * a pair is linked in both overlap lists once all axes of the set agree. Callers allocate an
 * element, give it a box and perhaps a position, and must then have it sorted, singly, through the
 * dirty list or with the whole set; until then its keys and overlaps are old. Freed elements may
 * be parked for reuse, and then keep their slot, endpoints and links.
 */
#include "modifiers/physics/SortPrune.h"

#include <algorithm>
#include <memory>

#include "core/Config.h"
#include "core/FloatConv.h"

namespace {

std::unique_ptr<SNP_Set> g_sets[SNP_SetCount];
bool g_tableUp = false;

// Close to the top of the key range, minimum below maximum, so a new element fits at the end of
// each axis until its first sort.
constexpr int32_t kNewMinKey = 0x7FFFFFFD, kNewMaxKey = 0x7FFFFFFE;

// Fills the gap with the last element, so the order of the list changes; an element that is not
// there is ignored.
void RemoveSwap(std::vector<SNP_Element*>& list, const SNP_Element* e) {
    auto it = std::find(list.begin(), list.end(), e);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

uint32_t AxisOf(const SNP_Endpoint& p) { return p.flags >> 30; }

// Numbers the pairs of a triangular table without gaps. With 4 elements, (0,1) is 0, (0,3) is 2,
// (1,2) is 3 and (2,3) is 5. The two slots must differ.
uint32_t PairIndex(const SNP_Set& s, uint32_t a, uint32_t b) {
    const uint32_t lo = std::min(a, b), hi = std::max(a, b), n = s.ElementCapacity();
    return lo * (n - 1) - lo * (lo + 1) / 2 + hi - 1;
}
bool PairBit(const SNP_Set& s, uint32_t pair, uint32_t axis) {
    // Three neighbouring bits per pair, one for each axis: pair 11 on axis 1 is bit 34, which is
    // bit 2 of word 1.
    const uint32_t bit = 3 * pair + axis;
    return (s.pairBits[bit >> 5] >> (bit & 31)) & 1u;
}
void SetPairBit(SNP_Set& s, uint32_t pair, uint32_t axis, bool on) {
    const uint32_t bit = 3 * pair + axis;
    if (on)
        s.pairBits[bit >> 5] |= 1u << (bit & 31);
    else
        s.pairBits[bit >> 5] &= ~(1u << (bit & 31));
}
uint32_t PairCount(const SNP_Set& s, uint32_t pair) {
    uint32_t n = 0;
    for (uint32_t a = 0; a < 3; ++a)
        if (s.axes[a] && PairBit(s, pair, a)) ++n;
    return n;
}

void Link(SNP_Element* a, SNP_Element* b) {
    a->overlaps.push_back(b);
    b->overlaps.push_back(a);
}
void Unlink(SNP_Element* a, SNP_Element* b) {
    RemoveSwap(a->overlaps, b);
    RemoveSwap(b->overlaps, a);
}

// Works out the key again from the box, which holds world coordinates unless the flag adds the
// position. A parked element keeps its key, so its position pointer is not read.
int32_t Refresh(SNP_Endpoint& p) {
    if (p.element->state & SNP_StateParked) return p.key;
    float v = *p.bound;
    if ((p.flags & SNP_EndAddsPosition) && p.element->position) v += (*p.element->position)[int(AxisOf(p))];
    p.key = SNP_Key(v);
    return p.key;
}

// Gives the place in the element's endpoint array: minimum at 2 * axis, maximum one higher, so the
// maximum on axis 2 is 5.
uint32_t EndSlot(const SNP_Endpoint& p) { return AxisOf(p) * 2 + ((p.flags & SNP_EndMax) ? 1 : 0); }

// Endpoint i moves in front of endpoint i - 1.
void Exchange(SNP_Set& s, SNP_Axis& ax, uint32_t i) {
    SNP_Endpoint& a = ax.endpoints[i - 1];
    SNP_Endpoint& b = ax.endpoints[i];
    if (a.element == b.element) return;
    // Only a minimum passing a maximum changes whether the two meet.
    if ((b.flags & SNP_EndMin) && (a.flags & SNP_EndMax)) {
        const uint32_t pair = PairIndex(s, a.element->slot, b.element->slot);
        SetPairBit(s, pair, ax.index, true);
        // The bit is set before counting, so the link is made by the axis that completes the set.
        // In the other branch the count comes before the bit is cleared, because afterwards it
        // could no longer tell that the two were linked.
        if (PairCount(s, pair) == s.axisCount) Link(a.element, b.element);
    } else if ((b.flags & SNP_EndMax) && (a.flags & SNP_EndMin)) {
        const uint32_t pair = PairIndex(s, a.element->slot, b.element->slot);
        const bool all = PairCount(s, pair) == s.axisCount;
        SetPairBit(s, pair, ax.index, false);
        if (all) Unlink(a.element, b.element);
    }
    std::swap(a, b);
    // The references now name the swapped contents, so each element learns its endpoint's new
    // place. Sorting and removal both find endpoints through these indices.
    a.element->endpoint[EndSlot(a)] = i - 1;
    b.element->endpoint[EndSlot(b)] = i;
}

// Whether two neighbours may be exchanged at all (same element never).
bool Movable(const SNP_Axis& ax, uint32_t i) { return ax.endpoints[i - 1].element != ax.endpoints[i].element; }

void SortAxisFull(SNP_Set& s, SNP_Axis& ax) {
    const uint32_t n = s.endpointCount;
    if (n == 0) return;
    Refresh(ax.endpoints[0]);
    for (uint32_t i = 1; i < n; ++i) {
        Refresh(ax.endpoints[i]);
        uint32_t j = i;
        // Leaves neighbours alone that are out of order by a single key unit: 99 stays behind 100,
        // while 98 moves ahead. The sum is taken in 64 bits so that it cannot overflow.
        while (j > 0 && int64_t(ax.endpoints[j].key) + 1 < ax.endpoints[j - 1].key && Movable(ax, j)) {
            Exchange(s, ax, j);
            --j;
        }
        i = j;  // the endpoints passed are visited again
    }
}

// Has no tolerance, unlike the full sort, but equal keys stay put. The index follows the endpoint,
// so the caller has its new place.
bool MoveDown(SNP_Set& s, SNP_Axis& ax, uint32_t& i) {
    bool moved = false;
    while (i > 0 && ax.endpoints[i - 1].key > ax.endpoints[i].key && Movable(ax, i)) {
        Exchange(s, ax, i);
        --i;
        moved = true;
    }
    return moved;
}
void MoveUp(SNP_Set& s, SNP_Axis& ax, uint32_t& i) {
    while (i + 1 < s.endpointCount && ax.endpoints[i + 1].key < ax.endpoints[i].key && Movable(ax, i + 1)) {
        Exchange(s, ax, i + 1);
        ++i;
    }
}

// The order lets an element move either way without being stopped by its own other end. Going
// down, the minimum leads and the maximum follows; going up, the maximum must clear the way before
// the minimum moves.
void UpdateOnAxis(SNP_Set& s, SNP_Axis& ax, SNP_Element* e) {
    const uint32_t a = ax.index;
    uint32_t mi = e->endpoint[2 * a];
    Refresh(ax.endpoints[mi]);
    const bool down = MoveDown(s, ax, mi);
    uint32_t ma = e->endpoint[2 * a + 1];
    Refresh(ax.endpoints[ma]);
    if (ma > 0 && ax.endpoints[ma - 1].key > ax.endpoints[ma].key)
        MoveDown(s, ax, ma);
    else
        MoveUp(s, ax, ma);
    if (!down) {
        mi = e->endpoint[2 * a];
        MoveUp(s, ax, mi);
    }
}

bool Swept(const SNP_Element* e) {
    return (e->state & SNP_StateSwept) && !(e->state & SNP_StateParked) && e->position && e->previousPosition;
}
// Widens the box to cover the move since the last sort. With a box of -1 to 1 moving from 0 to 5,
// the sweep is -1 to 6, stored relative to 5 as -6 to 1. The saved box holds the earlier box on
// entry and the present one on return, so each Expand needs one Restore after it.
void Expand(SNP_Element* e) {
    if (!Swept(e)) return;
    const mth::Vector3 p = *e->position, q = *e->previousPosition;
    const mth::Vector3 lo = mth::MTH_Min(q + e->savedBox.minimum, p + e->box.minimum);
    const mth::Vector3 hi = mth::MTH_Max(q + e->savedBox.maximum, p + e->box.maximum);
    e->savedBox.minimum = e->box.minimum;
    e->savedBox.maximum = e->box.maximum;
    e->box.minimum = lo - p;
    e->box.maximum = hi - p;
}
void Restore(SNP_Element* e) {
    if (!Swept(e)) return;
    e->box.minimum = e->savedBox.minimum;
    e->box.maximum = e->savedBox.maximum;
}
// The keys keep the swept extent after Restore; just the box goes back.
void UpdateElement(SNP_Set& s, SNP_Element* e) {
    Expand(e);
    for (SNP_Axis* ax : s.axes)
        if (ax) UpdateOnAxis(s, *ax, e);
    Restore(e);
}

// Removes the endpoint at i, the later ones moving down one place.
void RemoveEndpoint(SNP_Set& s, SNP_Axis& ax, uint32_t i) {
    for (uint32_t j = i; j + 1 < s.endpointCount; ++j) {
        ax.endpoints[j] = ax.endpoints[j + 1];
        ax.endpoints[j].element->endpoint[EndSlot(ax.endpoints[j])] = j;
    }
    ax.endpoints[s.endpointCount - 1] = SNP_Endpoint{};
}

}  // namespace

// Keys count hundredths, so 1.239 becomes 123. The two extreme integers are not used as keys.
int32_t SNP_Key(float value) {
    const int32_t k = FLT_TruncToInt32(double(value * 100.0f));
    if (k == INT32_MAX) return INT32_MAX - 1;
    if (k == INT32_MIN) return INT32_MIN + 1;
    return k;
}

SNP_Set* SNP_GetSet(uint32_t index) { return g_tableUp && index < SNP_SetCount ? g_sets[index].get() : nullptr; }

void SNP_CreateSets() {
    SNP_ShutDown();
    for (uint32_t i = 0; i < SNP_SetCount; ++i) {
        const char* name = i == 0 ? "SNP_SizeColmapZDM" : i == 1 ? "SNP_SizeZDE" : "SNP_SizeMisc";
        int found = 0;
        int64_t size = CFG_GetInt(name, &found);
        if (!found) size = i < 2 ? 1024 : 128;
        g_sets[i] = std::make_unique<SNP_Set>();
        // Sizes count elements, and each needs two endpoints: the default of 1024 gives 2048. The
        // upper limit suits the 16-bit endpoint count.
        const int64_t capacity = std::clamp<int64_t>(2 * size, 0, 65535);
        // Set 0 is left out of the sort in SNP_FrameUpdate, so its users have to sort it
        // themselves.
        SNP_InitSet(*g_sets[i], uint16_t(i), true, true, true, uint32_t(capacity), i == 0);
    }
    g_tableUp = true;
}

void SNP_ShutDown() {
    if (!g_tableUp) return;
    for (auto& s : g_sets) {
        if (s) SNP_ClearSet(*s);
        s.reset();
    }
    g_tableUp = false;
}

void SNP_FrameUpdate() {
    for (uint32_t i = 0; i < SNP_SetCount; ++i) {
        SNP_Set* s = SNP_GetSet(i);
        if (!s) continue;
        // Above 10 parked elements, one is destroyed per set and frame.
        if (s->parked.size() > 10) SNP_PurgeParked(*s, 1);
        if (!s->noFrameSort) SNP_SortAll(*s);
    }
}

void SNP_InitSet(SNP_Set& s, uint16_t number, bool x, bool y, bool z, uint32_t capacity, bool noFrameSort) {
    capacity = capacity > 65535 ? 65535 : capacity <= 8 ? 8 : capacity;
    s.number = number;
    s.noFrameSort = noFrameSort ? 1 : 0;
    if (s.elements.empty()) {
        s.endpointCapacity = uint16_t(capacity);
        s.elements.assign(s.ElementCapacity(), nullptr);
    }
    const bool want[3] = {x, y, z};
    for (uint32_t a = 0; a < 3; ++a)
        if (want[a] && !s.axes[a]) {
            s.axes[a] = new SNP_Axis;
            s.axes[a]->endpoints.assign(s.endpointCapacity, SNP_Endpoint{});
            s.axes[a]->index = a;
            ++s.axisCount;
        }
    if (s.pairBits.empty()) {
        const uint64_t n = s.ElementCapacity();
        // Each group of three words holds the bits of 32 pairs. For 1024 elements that is (1047552
        // / 64 + 1) * 3 = 49107 words.
        s.pairBits.assign(size_t((n * (n - 1)) / 64 + 1) * 3, 0u);
    }
}

// Parked elements still have their place in the element table, so this loop deletes them too and
// the lists need just clearing.
void SNP_ClearSet(SNP_Set& s) {
    for (SNP_Element*& e : s.elements) {
        delete e;
        e = nullptr;
    }
    s.elements.clear();
    for (SNP_Axis*& ax : s.axes) {
        delete ax;
        ax = nullptr;
    }
    s.axisCount = 0;
    s.pairBits.clear();
    s.parked.clear();
    s.dirty.clear();
    s.endpointCount = 0;
}

SNP_Element* SNP_AllocElement(SNP_Set& s) {
    // A parked element is reused before a new one is made. It still has its old box, keys and
    // overlaps, so the caller must set a box and sort it.
    if (!s.parked.empty()) {
        SNP_Element* e = s.parked.front();
        SNP_SetParked(s, e, false);
        SNP_SetPositionRef(s, e, nullptr);
        SNP_SetPrevPositionRef(e, nullptr);
        e->ownerObject = nullptr;
        e->ownerWord = nullptr;
        SNP_MarkDirty(s, e, true);
        return e;
    }
    // A full set refuses: every endpoint array holds exactly its capacity.
    if (uint32_t(s.endpointCount) + 2 > s.endpointCapacity) return nullptr;
    uint32_t slot = 0;
    while (slot < s.elements.size() && s.elements[slot]) ++slot;
    if (slot >= s.elements.size()) return nullptr;
    auto* e = new SNP_Element;
    e->slot = uint16_t(slot);
    s.elements[slot] = e;
    for (SNP_Axis* ax : s.axes) {
        if (!ax) continue;
        const uint32_t a = ax->index;
        ax->endpoints[s.endpointCount] = {e, &e->box.minimum[int(a)], kNewMinKey, (a << 30) | SNP_EndMin};
        ax->endpoints[s.endpointCount + 1u] = {e, &e->box.maximum[int(a)], kNewMaxKey, (a << 30) | SNP_EndMax};
        e->endpoint[2 * a] = s.endpointCount;
        e->endpoint[2 * a + 1] = s.endpointCount + 1u;
    }
    // The count is shared by the axes and grows after the loop, so that the pair lands at the same
    // places on each.
    s.endpointCount = uint16_t(s.endpointCount + 2);
    SNP_MarkDirty(s, e, true);
    return e;
}

void SNP_FreeElement(SNP_Set& s, SNP_Element* e, bool destroy) {
    if (!e) return;
    if (!destroy) {
        SNP_SetParked(s, e, true);
        return;
    }
    // Unparking and then clearing the dirty mark takes the element out of both lists before it is
    // deleted.
    SNP_SetParked(s, e, false);
    SNP_MarkDirty(s, e, false);
    for (SNP_Element* other : s.elements) {
        if (!other || other == e) continue;
        const uint32_t pair = PairIndex(s, e->slot, other->slot);
        const bool all = PairCount(s, pair) == s.axisCount;
        // The bits must go, because the next element in this slot starts at the end of the axes
        // and overlaps nothing.
        for (uint32_t a = 0; a < 3; ++a)
            if (s.axes[a]) SetPairBit(s, pair, a, false);
        if (all) Unlink(e, other);
    }
    for (SNP_Axis* ax : s.axes) {
        if (!ax) continue;
        RemoveEndpoint(s, *ax, e->endpoint[2 * ax->index]);
        // The first removal has shortened this axis by one and updated the index of the maximum,
        // so the second must work with the smaller count. It is raised again for the next axis.
        --s.endpointCount;
        RemoveEndpoint(s, *ax, e->endpoint[2 * ax->index + 1]);
        ++s.endpointCount;
    }
    s.endpointCount = uint16_t(s.endpointCount - 2);
    s.elements[e->slot] = nullptr;
    e->slot = 0xFFFF;
    delete e;
}

void SNP_PurgeParked(SNP_Set& s, uint32_t count) {
    for (uint32_t i = 0; i < count && !s.parked.empty(); ++i) SNP_FreeElement(s, s.parked.front(), true);
}

// The position is not copied: it must stay valid while the element can be sorted, and a change to
// it shows at the next sort.
void SNP_SetPositionRef(SNP_Set& s, SNP_Element* e, const mth::Vector3* position) {
    e->position = position;
    for (SNP_Axis* ax : s.axes) {
        if (!ax) continue;
        for (uint32_t k = 0; k < 2; ++k) {
            SNP_Endpoint& p = ax->endpoints[e->endpoint[2 * ax->index + k]];
            if (position)
                p.flags |= SNP_EndAddsPosition;
            else
                p.flags &= ~uint32_t(SNP_EndAddsPosition);
        }
    }
}

void SNP_SetPrevPositionRef(SNP_Element* e, const mth::Vector3* previous) {
    e->previousPosition = previous;
    if (previous)
        e->state |= SNP_StateSwept;
    else
        e->state &= ~uint32_t(SNP_StateSwept);
}

void SNP_SetBox(SNP_Element* e, const mth::Box& box) {
    e->box = box;
    // One key unit on each side, so boxes that barely miss each other may count as overlapping.
    const mth::Vector3 grow{0.01f, 0.01f, 0.01f};
    e->box.minimum = e->box.minimum - grow;
    e->box.maximum = e->box.maximum + grow;
}

void SNP_MarkDirty(SNP_Set& s, SNP_Element* e, bool on) {
    if (on) {
        if (e->state & SNP_StateDirty) return;
        e->state |= SNP_StateDirty;
        // A parked element gets the flag alone; SNP_SetParked puts it into the dirty list when it
        // is unparked.
        if (!(e->state & SNP_StateParked)) s.dirty.push_back(e);
    } else if (e->state & SNP_StateDirty) {
        e->state &= ~uint32_t(SNP_StateDirty);
        RemoveSwap(s.dirty, e);
    }
}

void SNP_SetParked(SNP_Set& s, SNP_Element* e, bool on) {
    if (on) {
        if (e->state & SNP_StateParked) return;
        if (e->state & SNP_StateDirty) RemoveSwap(s.dirty, e);
        e->state |= SNP_StateParked;
        s.parked.push_back(e);
    } else if (e->state & SNP_StateParked) {
        if (e->state & SNP_StateDirty) s.dirty.push_back(e);
        e->state &= ~uint32_t(SNP_StateParked);
        RemoveSwap(s.parked, e);
    }
}

void SNP_SortElement(SNP_Set& s, SNP_Element* e) {
    if (e) UpdateElement(s, e);
}

void SNP_SortDirty(SNP_Set& s) {
    while (!s.dirty.empty()) {
        SNP_Element* e = s.dirty.front();
        UpdateElement(s, e);
        SNP_MarkDirty(s, e, false);
    }
}

// All boxes are widened before the first axis is sorted and put back after the last, because the
// endpoints read them through pointers. The dirty list is left as it is.
void SNP_SortAll(SNP_Set& s) {
    for (SNP_Element* e : s.elements)
        if (e) Expand(e);
    for (SNP_Axis* ax : s.axes)
        if (ax) SortAxisFull(s, *ax);
    for (SNP_Element* e : s.elements)
        if (e) Restore(e);
}

uint32_t SNP_OverlapCount(const SNP_Element* e) {
    if (!e) return 0;
    uint32_t n = 0;
    for (const SNP_Element* o : e->overlaps)
        if (!(o->state & SNP_StateParked)) ++n;
    return n;
}

SNP_Element* SNP_OverlapGet(const SNP_Element* e, uint32_t n) {
    if (!e) return nullptr;
    // The index counts unparked partners, matching SNP_OverlapCount; n goes down just for those.
    // Sorting can change the order of the list.
    for (SNP_Element* o : e->overlaps)
        if (!(o->state & SNP_StateParked) && n-- == 0) return o;
    return nullptr;
}

// Bit 0 stands for x, 1 for y and 2 for z, so a pair that meets on x and z gives 5. Equal slots
// have no pair number and give 0.
uint32_t SNP_PairBits(const SNP_Set& s, uint32_t a, uint32_t b) {
    if (a == b || a >= s.ElementCapacity() || b >= s.ElementCapacity()) return 0;
    const uint32_t pair = PairIndex(s, a, b);
    uint32_t bits = 0;
    for (uint32_t ax = 0; ax < 3; ++ax)
        if (s.axes[ax] && PairBit(s, pair, ax)) bits |= 1u << ax;
    return bits;
}
