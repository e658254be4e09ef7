// The ZDE_ script functions: a zone's shape, flags and set, the sorts of
// the sets, and the point, zone and list queries.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Ptr32.h"
#include "modifiers/physics/EventZone.h"
#include "modifiers/physics/ScriptValues.h"
#include "modifiers/physics/SortPrune.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/vm/Registry.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"

using mth::Vector3;
using namespace phy;

namespace {

// The script's target as a zone. The functions below accept null here and then do nothing or push
// a zero or null result.
ZDE* Zone() { return Target<ZDE>(ZDE_TypeKey); }

// A zone argument: a reference that names a live zone, else none.
ZDE* PopZone() {
    // The type key is checked before the cast, so a reference to another kind of modifier counts
    // as no zone.
    MDF* m = static_cast<MDF*>(SCR_PopObjectRef());
    return m && m->typeKey == ZDE_TypeKey ? static_cast<ZDE*>(m) : nullptr;
}

uintptr_t LocalPosSet(uint32_t* ip) {
    ZDE* z = Zone();
    Vector3 v;
    // Arguments are popped even when there is no zone, so the script stack stays balanced. A
    // failed pop leaves through Under before anything is changed.
    if (!PopVector(v)) return Under(ip);
    if (z) {
        z->SetLocalPos(v);
        // The shape change does not reach the set's element by itself, so the setters for
        // position, size and bounds refresh the box.
        z->RefreshSnPBox();
    }
    return Next(ip);
}
uintptr_t LocalPosGet(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedVector(ip, z ? z->GetLocalPos() : Vector3{});
}
uintptr_t GlobalPosGet(uint32_t* ip) {
    ZDE* z = Zone();
    if (!z) return PushedVector(ip, {});
    const Vector3 v = z->GetGlobalPos();
    z->RefreshSnPBox();
    return PushedVector(ip, v);
}
uintptr_t SizeSet(uint32_t* ip) {
    ZDE* z = Zone();
    Vector3 v;
    if (!PopVector(v)) return Under(ip);
    if (z) {
        z->SetSize(v);
        z->RefreshSnPBox();
    }
    return Next(ip);
}
uintptr_t SizeGet(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedFloat(ip, z ? z->GetSize() : 0.0f);
}
uintptr_t FlagsSet(uint32_t* ip) {
    ZDE* z = Zone();
    int32_t set, clear;
    // Arguments come off in reverse order, so clear, pushed last, is popped first.
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    // Clear wins over set: flags 1 with set 2 and clear 3 end as 0. The box is not refreshed here,
    // so a changed scale flag reaches the element at the next RefreshSnPBox.
    if (z) z->zoneFlags = uint8_t((z->zoneFlags | uint32_t(set)) & ~uint32_t(clear));
    return Next(ip);
}
uintptr_t FlagsGet(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedInt(ip, z ? z->zoneFlags : 0);
}
uintptr_t TypeGet(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedInt(ip, z ? z->kind : 0);
}
uintptr_t CustomBitsSet(uint32_t* ip) {
    ZDE* z = Zone();
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    if (z) z->customBits = (z->customBits | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t CustomBitsGet(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedInt(ip, z ? int32_t(z->customBits) : 0);
}
uintptr_t SetMinMax(uint32_t* ip) {
    ZDE* z = Zone();
    Vector3 mn, mx;
    // The maximum was pushed last and is popped first.
    if (!PopVector(mx) || !PopVector(mn)) return Under(ip);
    if (z) {
        z->SetMinMax(mn, mx);
        z->RefreshSnPBox();
    }
    return Next(ip);
}
uintptr_t GetMin(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedVector(ip, z ? z->GetMin() : Vector3{});
}
uintptr_t GetMax(uint32_t* ip) {
    ZDE* z = Zone();
    return PushedVector(ip, z ? z->GetMax() : Vector3{});
}
// Whole sorts the complete set, otherwise just this zone's element is sorted.
template <bool Whole>
uintptr_t Sort(uint32_t* ip) {
    ZDE* z = Zone();
    int32_t mask;
    if (!SCR_PopInt(mask)) return Under(ip);
    if (!z) return Next(ip);
    // The sort works from the element's box, so that is brought up to date first.
    z->RefreshSnPBox();
    for (uint32_t i = 0; i < 3; ++i) {
        // Bit i of the mask stands for set i, and a set is sorted only if the zone itself is in
        // it. Mask 6 with a zone in set 1 sorts set 1 and skips set 2.
        if (!(uint32_t(mask) & (1u << i)) || !z->element || z->snpIndex != i || !(z->element->state & SNP_StateCreated))
            continue;
        if (SNP_Set* s = SNP_GetSet(i)) {
            if (Whole)
                SNP_SortAll(*s);
            else
                SNP_SortElement(*s, z->element);
        }
    }
    return Next(ip);
}
template <bool Precise>
uintptr_t ZoneOverlap(uint32_t* ip) {
    ZDE* z = Zone();
    // Popped whether or not the target is a zone, to keep the stack balanced. The result is 0 if
    // either one is missing.
    ZDE* other = PopZone();
    return PushedInt(ip, z && other && z->Overlaps(*other, Precise) ? 1 : 0);
}
uintptr_t PosOverlap(uint32_t* ip) {
    ZDE* z = Zone();
    Vector3 p;
    if (!PopVector(p)) return Under(ip);
    return PushedInt(ip, z && z->ContainsPoint(p) ? 1 : 0);
}

// A list query into a script array of references: never more entries than
// the array holds, whatever capacity the script names.
enum class List { OwnersInside, Overlapping };
// The template arguments choose the query, whether modifiers or their owners are stored, whether
// the edge axes are tested, and whether the script passes one more value.
template <List Kind, bool Modifiers, bool Precise, bool ThirdArgument>
uintptr_t ListQuery(uint32_t* ip) {
    ZDE* z = Zone();
    int32_t third = 0, capacity;
    // The extra value is taken off the stack but does not affect the query.
    if (ThirdArgument && !SCR_PopInt(third)) return Under(ip);
    uint32_t words = 0;
    if (!SCR_PopInt(capacity)) return Under(ip);
    uint8_t* array = scr::PopArray(words);
    if (!array) return Under(ip);
    // A capacity of 10 with an array of 4 words gives 4, and a zero or negative capacity gives 0.
    // The sign is tested before the cast, which would turn -1 into a huge count.
    const uint32_t room = capacity > 0 ? std::min(uint32_t(capacity), words) : 0;
    std::vector<void*> found(room);
    uint32_t n = 0;
    if (z && room) {
        n = Kind == List::OwnersInside ? z->CollectOwnersInside(reinterpret_cast<OBJ**>(found.data()), room)
                                       : z->CollectOverlapping(found.data(), room, Modifiers, Precise);
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Script references are 32 bits wide, so the pointers are gathered in a native buffer and
        // encoded one by one into 4-byte slots.
        const uint32_t word = PTR32_Encode(found[i], "zone query result");
        std::memcpy(array + 4 * i, &word, 4);
    }
    // The object filter is reset once the query is done, even if there was no zone, so it does not
    // carry over to the next query. A failed pop returns before this point.
    WOR_ResetObjectFilter(nullptr);
    return PushedInt(ip, int32_t(n));
}
template <bool Argument>
uintptr_t OverlapCount(uint32_t* ip) {
    ZDE* z = Zone();
    int32_t unused;
    if (Argument && !SCR_PopInt(unused)) return Under(ip);
    // Counts the overlap list as the last sort left it: no refresh, no exact shape test and no
    // object filter, so it can exceed what ListQuery finds.
    return PushedInt(ip, z ? int32_t(SNP_OverlapCount(z->element)) : 0);
}
template <bool Modifier, bool Argument>
uintptr_t OverlapGet(uint32_t* ip) {
    ZDE* z = Zone();
    int32_t index, unused;
    if (Argument && !SCR_PopInt(unused)) return Under(ip);
    if (!SCR_PopInt(index)) return Under(ip);
    // A negative index is caught before the cast to unsigned and gives a null reference.
    const SNP_Element* e = z && index >= 0 ? SNP_OverlapGet(z->element, uint32_t(index)) : nullptr;
    const void* v = e ? (Modifier ? static_cast<const void*>(e->ownerWord) : static_cast<const void*>(e->ownerObject)) : nullptr;
    return scr::Pushed(ip, scr::PushObject(v));
}
uintptr_t SnPGet(uint32_t* ip) {
    // Works on a target component of any type through its virtual GetSnP, not just on zones.
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m ? int32_t(m->GetSnP()) : 0);
}
uintptr_t SnPSet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    // For a zone, a negative index becomes a very large unsigned value, which ZDE::SetSnP rejects
    // as out of range, leaving the zone where it was.
    if (m) m->SetSnP(uint32_t(index));
    return Next(ip);
}
uintptr_t SnPSort(uint32_t* ip) {
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    // Takes no target and accepts sets 1 and 2 only. Other values are ignored without an error.
    if (index == 1 || index == 2)
        if (SNP_Set* s = SNP_GetSet(uint32_t(index))) SNP_SortAll(*s);
    return Next(ip);
}
uintptr_t SnPSortRef(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    if (!m || m->typeKey != ZDE_TypeKey) return Next(ip);
    auto* z = static_cast<ZDE*>(m);
    const uint32_t i = z->GetSnP();
    // Sorts this one element, under the same limit to sets 1 and 2. Unlike Sort, it does not
    // refresh the box first.
    if ((i == 1 || i == 2) && z->element)
        if (SNP_Set* s = SNP_GetSet(i)) SNP_SortElement(*s, z->element);
    return Next(ip);
}

using Row = SCR_LibraryRow;
// Several names share one handler, such as rows 50 and 81. Rows that differ just in the last
// template argument differ in how many values they pop: row 54 takes an extra one and row 65 does
// not, so swapping them would unbalance the script stack.
const Row kRows[] = {
    {1, "ZDE_LocalPosSet", &LocalPosSet},
    {2, "ZDE_LocalPosGet", &LocalPosGet},
    {3, "ZDE_GlobalPosGet", &GlobalPosGet},
    {4, "ZDE_SizeSet", &SizeSet},
    {5, "ZDE_SizeGet", &SizeGet},
    {6, "ZDE_FlagsSet", &FlagsSet},
    {7, "ZDE_FlagsGet", &FlagsGet},
    {8, "ZDE_TypeGet", &TypeGet},
    {9, "ZDE_CustomBitsSet", &CustomBitsSet},
    {10, "ZDE_CustomBitsGet", &CustomBitsGet},
    {11, "ZDE_SetMinMax", &SetMinMax},
    {12, "ZDE_GetMin", &GetMin},
    {13, "ZDE_GetMax", &GetMax},
    {14, "ZDE_Sort", &Sort<true>},
    {15, "ZDE_SortRef", &Sort<false>},
    {50, "ZDE_ZdeZdeOverlap", &ZoneOverlap<false>},
    {51, "ZDE_ZdePosOverlap", &PosOverlap},
    {52, "ZDE_ZdePosGetAllOverlaps", &ListQuery<List::OwnersInside, false, false, true>},
    {53, "ZDE_ZdeMdfGetAllOverlaps", &ListQuery<List::Overlapping, false, false, true>},
    {54, "ZDE_GetNbOverlaps", &OverlapCount<true>},
    {55, "ZDE_GetOverlapObj", &OverlapGet<false, true>},
    {56, "ZDE_GetOverlapMdf", &OverlapGet<true, true>},
    {57, "ZDE_ZdeMdfGetAllMdfOverlaps", &ListQuery<List::Overlapping, true, false, true>},
    {58, "ZDE_ZdeZdeOverlap_Precise", &ZoneOverlap<true>},
    {59, "ZDE_ZdeMdfGetAllOverlaps_Precise", &ListQuery<List::Overlapping, false, true, true>},
    {60, "ZDE_ZdeMdfGetAllMdfOverlaps_Precise", &ListQuery<List::Overlapping, true, true, true>},
    {61, "ZDE_SnPGet", &SnPGet},
    {62, "ZDE_SnPSet", &SnPSet},
    {63, "ZDE_SnPSort", &SnPSort},
    {64, "ZDE_SnPSortRef", &SnPSortRef},
    {65, "ZDE_OverlapSnPGetNb", &OverlapCount<false>},
    {66, "ZDE_OverlapSnPGetObj", &OverlapGet<false, false>},
    {67, "ZDE_OverlapSnPGetMdf", &OverlapGet<true, false>},
    {70, "ZDE_OverlapSnPBvPosGetAllObj", &ListQuery<List::OwnersInside, false, false, false>},
    {71, "ZDE_OverlapSnPBvBvGetAllObj", &ListQuery<List::Overlapping, false, false, false>},
    {72, "ZDE_OverlapSnPBvBvGetAllObj_Precise", &ListQuery<List::Overlapping, false, true, false>},
    {73, "ZDE_OverlapSnPBvBvGetAllMdf", &ListQuery<List::Overlapping, true, false, false>},
    {74, "ZDE_OverlapSnPBvBvGetAllMdf_Precise", &ListQuery<List::Overlapping, true, true, false>},
    {80, "ZDE_OverlapBvPos", &PosOverlap},
    {81, "ZDE_OverlapBvBv", &ZoneOverlap<false>},
    {82, "ZDE_OverlapBvBv_Precise", &ZoneOverlap<true>},
};

}  // namespace

void ZDE_RegisterLibrary() {
    // The rows are registered under the zone's type key, the same key that Zone checks its target
    // against.
    SCR_RegisterLibraryRows(kRows, ZDE_TypeKey);
}

void ZDE::RegisterScriptLibrary() { ZDE_RegisterLibrary(); }
