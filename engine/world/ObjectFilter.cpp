// Object filter: criteria groups and their tests.

#include "world/ObjectFilter.h"

#include <cstring>

#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/WorldLog.h"

namespace {

// Keeps criteria in an ENG_ObjectFilter by group and tests objects, components and flag words
// against them. Adding a criterion appends it to the group its code names. A test walks its group
// in order and answers 0 at the first criterion that fails, so the criteria of a group combine as
// AND and an empty group rejects no non-null candidate. Resolve turns a null filter into the
// kernel's default one, whose criteria are shared by callers passing null and stay in force until
// reset or overwritten. With no kernel there is no default, and tests that rely on it answer 1.
ENG_ObjectFilter* Resolve(ENG_ObjectFilter* filter) {
    if (filter) return filter;
    OBJ_KernelState* s = WOR_Objects();
    return s ? &s->defaultFilter : nullptr;
}
const ENG_ObjectFilter* Resolve(const ENG_ObjectFilter* filter) {
    return filter ? filter : Resolve(static_cast<ENG_ObjectFilter*>(nullptr));
}

// a = required bits (-1: none required), b = forbidden bits.
bool MaskTest(uint32_t value, uint32_t a, uint32_t b) {
    // Forbidden bits are tested first, so they win over required ones. One shared bit is enough
    // for a: value 0x6 passes a = 0x3, b = 0x8 through bit 0x2, while a = 0 rejects every value.
    if (value & b) return false;
    return a == 0xFFFFFFFFu || (value & a) != 0;
}

bool HasType(OBJ* o, uint32_t type) { return OBJ_FindComponentIndex(o, static_cast<uint16_t>(type), -1) >= 0; }

uint32_t Count(const ENG_ObjectFilter* f, int group) {
    // The clamp keeps readers inside the group's 16 slots even if the stored count is larger.
    const uint32_t n = f->counts[group];
    return n < ENG_FilterGroupCapacity ? n : ENG_FilterGroupCapacity;
}

// The codes of a family step by 0x10000, each taking one operand more.
int Operands(uint32_t code, uint32_t first) { return static_cast<int>((code - first) >> 16) + 1; }

bool ObjectCriterion(OBJ* o, const ENG_FilterCriterion& c) {
    const uint32_t ops[4] = {c.a, c.b, c.c, c.d};
    switch (c.code) {
        case ENG_F_HasType1: case ENG_F_HasType2: case ENG_F_HasType3: case ENG_F_HasType4: {
            // For ENG_F_HasType3 this gives (0x30000 - 0x10000) >> 16 = 2, plus 1 = 3 operands.
            // One matching type suffices; demanding two types at once takes two criteria.
            const int n = Operands(c.code, ENG_F_HasType1);
            for (int i = 0; i < n; ++i)
                if (HasType(o, ops[i])) return true;
            return false;
        }
        case ENG_F_CustomMask: return MaskTest(o->customBits, c.a, c.b);
        case ENG_F_CustomEquals: return o->customBits == c.a;
        case ENG_F_StatusMask: return MaskTest(o->status, c.a, c.b);
        case ENG_F_ControlMask: return MaskTest(o->control, c.a, c.b);
        case ENG_F_NotObject1: case ENG_F_NotObject2: case ENG_F_NotObject3: case ENG_F_NotObject4: {
            // Operands name objects by their key or, from native callers, by
            // a 32-bit object reference; both are compared.
            const int n = Operands(c.code, ENG_F_NotObject1);
            // A zero operand is skipped, so it cannot exclude an object whose key is 0.
            for (int i = 0; i < n; ++i)
                if (ops[i] != 0 && (ops[i] == o->key || ops[i] == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o))))
                    return false;
            return true;
        }
        case ENG_F_NoType1: case ENG_F_NoType2: case ENG_F_NoType3: case ENG_F_NoType4: {
            const int n = Operands(c.code, ENG_F_NoType1);
            for (int i = 0; i < n; ++i)
                if (HasType(o, ops[i])) return false;
            return true;
        }
        default: return true;  // unknown codes of the group are ignored
    }
}

bool ComponentCriterion(MDF* m, const ENG_FilterCriterion& c) {
    const uint32_t ops[4] = {c.a, c.b, c.c, c.d};
    switch (c.code) {
        case ENG_F_CompType1: case ENG_F_CompType2: case ENG_F_CompType3: case ENG_F_CompType4: {
            const int n = Operands(c.code, ENG_F_CompType1);
            for (int i = 0; i < n; ++i)
                if (m->typeKey == ops[i]) return true;
            return false;
        }
        // The key comparison comes first, so MatchesFilter runs only on components of the
        // requested type.
        case ENG_F_CompTypeMatches: return m->typeKey == c.a && m->MatchesFilter(c.b, c.c, c.d);
        case ENG_F_CompId: return m->id == c.a;
        default: return true;
    }
}

}  // namespace

bool WOR_AddObjectFilterCriterion(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  ENG_ObjectFilter* filter) {
    ENG_ObjectFilter* f = Resolve(filter);
    const uint32_t group = code & 0xFFFF;
    if (!f || group >= ENG_FilterGroupCount) return false;
    if (f->counts[group] >= ENG_FilterGroupCapacity) {
        WOR_Log("[OBJ] object filter: group %u is full (16 criteria); criterion 0x%X refused\n", group, code);
        return false;
    }
    f->criteria[group][f->counts[group]++] = ENG_FilterCriterion{code, a, b, c, d};
    return true;
}

void WOR_ResetObjectFilter(ENG_ObjectFilter* filter) {
    ENG_ObjectFilter* f = Resolve(filter);
    if (!f) return;
    // Only the counts are cleared. Old criteria stay in the arrays, but readers stop at the count
    // and later additions overwrite them.
    for (uint32_t& n : f->counts) n = 0;
    if (OBJ_KernelState* s = WOR_Objects()) s->rayCastType = 0;
}

void WOR_CopyObjectFilter(ENG_ObjectFilter* destination, const ENG_ObjectFilter* source) {
    ENG_ObjectFilter* d = Resolve(destination);
    const ENG_ObjectFilter* s = Resolve(source);
    // Two null arguments both resolve to the default filter; leaving here also keeps memcpy from
    // getting overlapping ranges.
    if (!d || !s || d == s) return;
    for (int g = 0; g < ENG_FilterGroupCount; ++g) {
        const uint32_t n = Count(s, g);
        d->counts[g] = n;
        std::memcpy(d->criteria[g], s->criteria[g], sizeof(ENG_FilterCriterion) * n);
    }
}

uint32_t WOR_ObjectPassesFilter(OBJ* o, const ENG_ObjectFilter* filter) {
    const ENG_ObjectFilter* f = Resolve(filter);
    // This precedes the null test, so without any filter even a null object answers 1.
    if (!f) return 1;
    if (!o) return 0;
    for (uint32_t i = 0; i < Count(f, 0); ++i)
        if (!ObjectCriterion(o, f->criteria[0][i])) return 0;
    return 1;
}

uint32_t WOR_ComponentPassesFilter(MDF* component, const ENG_ObjectFilter* filter) {
    const ENG_ObjectFilter* f = Resolve(filter);
    if (!f) return 1;
    if (!component) return 0;
    for (uint32_t i = 0; i < Count(f, 1); ++i)
        if (!ComponentCriterion(component, f->criteria[1][i])) return 0;
    return 1;
}

uint32_t WOR_ValuePassesFilterGroup2(uint16_t value, const ENG_ObjectFilter* filter) {
    const ENG_ObjectFilter* f = Resolve(filter);
    if (!f) return 1;
    for (uint32_t i = 0; i < Count(f, 2); ++i) {
        const ENG_FilterCriterion& c = f->criteria[2][i];
        if (c.code != ENG_F_Flags16) continue;
        // Unlike MaskTest, a = -1 gets no exemption here: value 0 fails for any a. Bits of a and b
        // above the low 16 have no effect.
        if ((value & c.b) || !(value & c.a)) return 0;
    }
    return 1;
}

uint32_t WOR_ValuePassesFilterGroup3(uint32_t flags) {
    const ENG_ObjectFilter* f = WOR_SecondObjectFilter();
    if (!f) return 1;
    for (uint32_t i = 0; i < Count(f, 3); ++i) {
        const ENG_FilterCriterion& c = f->criteria[3][i];
        if (c.code == ENG_F_Flags32 && !MaskTest(flags, c.a, c.b)) return 0;
    }
    return 1;
}

int32_t WOR_FilterObjects(OBJ** objects, int32_t count) {
    if (!objects || count <= 0) return 0;
    int32_t i = 0;
    while (i < count) {
        if (objects[i] && WOR_ObjectPassesFilter(objects[i], nullptr)) {
            ++i;
            continue;
        }
        // The last entry fills the hole and i stays, so that entry is tested next. With [A, B, C]
        // and B failing, the array becomes [A, C, C] with count 2, and C is tested at index 1.
        // Slots past the returned count keep stale pointers.
        objects[i] = objects[count - 1];
        --count;
    }
    return count;
}

ENG_ObjectFilter* WOR_DefaultObjectFilter() { return Resolve(static_cast<ENG_ObjectFilter*>(nullptr)); }

ENG_ObjectFilter* WOR_SecondObjectFilter() {
    OBJ_KernelState* s = WOR_Objects();
    return s ? &s->secondFilter : nullptr;
}
