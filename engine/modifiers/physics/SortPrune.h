#pragma once
// The sort-and-prune sets: per element an axis-aligned box whose bounds are
// kept sorted on three axes as integer keys (0.01 units), a bit per pair
// and axis telling where two intervals overlap, and per element the list of
// the elements it overlaps on every axis. Re-sorting moves only the
// endpoints that moved and keeps the lists current at every exchange.

#include <cstdint>
#include <vector>

#include "core/math/Box.h"
#include "core/math/Vector3.h"

struct OBJ;
class MDF;
struct SNP_Element;
struct SNP_Set;

constexpr uint32_t SNP_SetCount = 4;

enum SNP_EndpointFlags : uint32_t {
    SNP_EndMin = 0x1,
    SNP_EndMax = 0x2,
    SNP_EndAddsPosition = 0x8,
};

// 24 bytes with no padding: the sorts exchange neighbours all the time,
// and a padded record is copied in overlapping pieces that stall.
struct SNP_Endpoint {
    SNP_Element* element = nullptr;
    const float* bound = nullptr;
    int32_t key = 0;
    uint32_t flags = 0;  // axis << 30, min or max, adds-position
};
static_assert(sizeof(SNP_Endpoint) == 24);

enum SNP_ElementState : uint32_t {
    SNP_StateCreated = 0x1,  // set at creation, never changed by the sets
    SNP_StateDirty = 0x2,
    SNP_StateParked = 0x4,
    SNP_StateSwept = 0x10,
};

struct SNP_Element {
    OBJ* ownerObject = nullptr;
    MDF* ownerWord = nullptr;
    mth::Box box{{}, {-1, -1, -1}, {1, 1, 1}};
    // x min, x max, y min, y max, z min, z max: indices into the axis lists.
    uint32_t endpoint[6] = {};
    mth::Box savedBox{{}, {-1, -1, -1}, {1, 1, 1}};
    uint32_t state = SNP_StateCreated;
    std::vector<SNP_Element*> overlaps;
    uint16_t slot = 0xFFFF;
    const mth::Vector3* position = nullptr;
    const mth::Vector3* previousPosition = nullptr;
};

struct SNP_Axis {
    std::vector<SNP_Endpoint> endpoints;  // capacity records; the first `count` in use
    uint32_t index = 0;
};

struct SNP_Set {
    std::vector<SNP_Element*> parked, dirty;
    uint16_t endpointCount = 0;
    uint16_t number = 0;
    uint16_t endpointCapacity = 0;
    uint16_t axisCount = 0;
    std::vector<SNP_Element*> elements;  // element-capacity slots, null when free
    std::vector<uint32_t> pairBits;
    SNP_Axis* axes[3] = {nullptr, nullptr, nullptr};
    uint32_t noFrameSort = 0;
    uint32_t ElementCapacity() const { return endpointCapacity / 2u; }
};

// The table of the four sets (null before SNP_CreateSets).
SNP_Set* SNP_GetSet(uint32_t index);
void SNP_CreateSets();
void SNP_ShutDown();
void SNP_FrameUpdate();

// capacity: endpoints, clamped to 8..65535.
void SNP_InitSet(SNP_Set& set, uint16_t number, bool x, bool y, bool z, uint32_t capacity, bool noFrameSort);
void SNP_ClearSet(SNP_Set& set);

// Null when every slot is taken: the caller then goes without a zone.
SNP_Element* SNP_AllocElement(SNP_Set& set);
// destroy false: parked (kept for reuse); true: removed for good.
void SNP_FreeElement(SNP_Set& set, SNP_Element* element, bool destroy);
void SNP_PurgeParked(SNP_Set& set, uint32_t count);
void SNP_SetPositionRef(SNP_Set& set, SNP_Element* element, const mth::Vector3* position);
void SNP_SetPrevPositionRef(SNP_Element* element, const mth::Vector3* previous);
// The box relative to the position reference, widened by 0.01 on every side.
void SNP_SetBox(SNP_Element* element, const mth::Box& box);
void SNP_MarkDirty(SNP_Set& set, SNP_Element* element, bool on);
void SNP_SetParked(SNP_Set& set, SNP_Element* element, bool on);
void SNP_SortElement(SNP_Set& set, SNP_Element* element);
void SNP_SortDirty(SNP_Set& set);
void SNP_SortAll(SNP_Set& set);
uint32_t SNP_OverlapCount(const SNP_Element* element);
SNP_Element* SNP_OverlapGet(const SNP_Element* element, uint32_t n);

// The pair bits of two slots (bit i: axis i), for checks.
uint32_t SNP_PairBits(const SNP_Set& set, uint32_t a, uint32_t b);
// The sort key of a world value: value x 100 toward zero, the two
// extremes kept clear of the new endpoints' keys.
int32_t SNP_Key(float value);
