#pragma once

// Object selection filter shared by ray casts, zone queries and the object
// and group functions: 5 groups of up to 16 criteria. Group 0 tests objects,
// group 1 components, groups 2 and 3 a flags word of the caller.

#include <cstdint>

class MDF;
struct OBJ;

constexpr int ENG_FilterGroupCount = 5;
constexpr int ENG_FilterGroupCapacity = 16;

struct ENG_FilterCriterion {
    uint32_t code = 0;  // group in the low 16 bits, kind in the high 16 bits
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

struct ENG_ObjectFilter {
    ENG_FilterCriterion criteria[ENG_FilterGroupCount][ENG_FilterGroupCapacity];
    uint32_t counts[ENG_FilterGroupCount] = {0, 0, 0, 0, 0};
};
static_assert(sizeof(ENG_ObjectFilter) == 1620);

// Criterion codes.
enum ENG_FilterCode : uint32_t {
    ENG_F_HasType1 = 0x10000, ENG_F_HasType2 = 0x20000, ENG_F_HasType3 = 0x30000, ENG_F_HasType4 = 0x40000,
    ENG_F_CustomMask = 0x50000, ENG_F_CustomEquals = 0x60000, ENG_F_StatusMask = 0x70000,
    ENG_F_ControlMask = 0x80000,
    ENG_F_NotObject1 = 0x90000, ENG_F_NotObject2 = 0xA0000, ENG_F_NotObject3 = 0xB0000, ENG_F_NotObject4 = 0xC0000,
    ENG_F_NoType1 = 0xD0000, ENG_F_NoType2 = 0xE0000, ENG_F_NoType3 = 0xF0000, ENG_F_NoType4 = 0x100000,
    ENG_F_CompType1 = 0x10001, ENG_F_CompType2 = 0x20001, ENG_F_CompType3 = 0x30001, ENG_F_CompType4 = 0x40001,
    ENG_F_CompTypeMatches = 0x50001, ENG_F_CompId = 0x90001,
    ENG_F_Flags16 = 0x10002, ENG_F_Flags32 = 0x10003,
};

// Appends a criterion to the group named by the code's low 16 bits. A group
// above 4 or a full group refuses it (false, logged) instead of writing
// into the next group. A null filter means the kernel's default filter.
bool WOR_AddObjectFilterCriterion(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  ENG_ObjectFilter* filter);
void WOR_ResetObjectFilter(ENG_ObjectFilter* filter);
void WOR_CopyObjectFilter(ENG_ObjectFilter* destination, const ENG_ObjectFilter* source);
uint32_t WOR_ObjectPassesFilter(OBJ* o, const ENG_ObjectFilter* filter);
uint32_t WOR_ComponentPassesFilter(MDF* component, const ENG_ObjectFilter* filter);
uint32_t WOR_ValuePassesFilterGroup2(uint16_t value, const ENG_ObjectFilter* filter);
// Always tested against the kernel's second filter.
uint32_t WOR_ValuePassesFilterGroup3(uint32_t flags);
// Keeps the objects passing the default filter; order not preserved.
int32_t WOR_FilterObjects(OBJ** objects, int32_t count);
// The kernel's default and second filters.
ENG_ObjectFilter* WOR_DefaultObjectFilter();
ENG_ObjectFilter* WOR_SecondObjectFilter();
