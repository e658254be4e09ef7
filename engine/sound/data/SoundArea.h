#pragma once

// The run time of a sound area: an acoustic landscape in two independent
// slots, each with its region sounds (targets), its transitions (areas)
// and a ground geometry whose elements name a region per slot. Every
// frame it finds where the listener stands (in a transition or over a
// region), binds each slot to it, keeps two instances per slot (A on one
// side, B on the other), cross-fades them by the listener's progression,
// places and pans them, low-passes them by curve, and tells the sound
// system how much any other playing sound is muffled by the region it is
// in. A local area works alone; global areas (flag bit 0) cooperate
// through the frame step SND_UpdateSoundAreas.
//
// The engine type that owns the area derives from SoundArea and answers
// what the world knows: where the listener is, the ray test on its ground
// geometry, whether its object runs this frame.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "sound/data/AreaTransitions.h"

namespace snd {

class SoundData;
class SoundInstance;
class SoundSystem;

struct SoundAreaTarget {
    uint32_t regionId = 0;  // indexes the slot's sound list
};

struct SoundAreaRecord {
    uint32_t areaId = 0;
    std::vector<SoundAreaTransition> transitions;  // the first is used
};

// What the area's loader reads.
struct SoundAreaData {
    struct Slot {
        std::vector<SoundAreaTarget> targets;
        std::vector<SoundAreaRecord> areas;
    };
    Slot slots[2];
    uint32_t groundKey = 0;
    bool hasGround = false;
    mth::Transform transform{};  // area space to world
    SoundAreaData() { mth::MTH_TransformSetIdentity(transform); }
    // The first record with the id; null when there is none.
    const SoundAreaTarget* Target(uint32_t slot, uint32_t id) const;
    const SoundAreaRecord* Area(uint32_t slot, uint32_t id) const;
};

struct SoundAreaSlot {
    enum Bind : int16_t { kUnbound = 0, kRegion = 1, kTransition = 2, kFollower = 3 };
    uint32_t soundListKey = 0;
    std::vector<SoundData*> soundList;  // null for a missing entry
    float progression = 0;
    SoundInstance* instanceA = nullptr;
    SoundInstance* instanceB = nullptr;
    const SoundAreaTarget* targetA = nullptr;
    const SoundAreaTarget* targetB = nullptr;
    int16_t bindType = kUnbound;
    uint16_t bindId = 0xFFFF;
    const SoundAreaTarget* pending = nullptr;
    const SoundAreaRecord* areaRecord = nullptr;
    std::vector<int32_t> order;  // the order the areas are tried in
    float angle = 0;             // degrees
    int32_t gainA = 0, gainB = 0, frequencyA = 0, frequencyB = 0;
    // angle, angle + 90, angle + 270, angle + 180
    int32_t directionalA[4] = {}, directionalB[4] = {};
    mth::Vector3 positionA{}, positionB{};
};

// A hit of the ground ray: its world height and the region it names in
// each slot.
struct SoundAreaHit {
    float height = 0;
    uint16_t region[2] = {};
};

class SoundArea {
public:
    enum Flags : uint32_t { kGlobal = 1, kStopWhenUnbound = 2, kOccludeSlot0 = 4, kOccludeSlot1 = 8 };

    SoundArea() = default;
    SoundArea(const SoundArea&) = delete;
    SoundArea& operator=(const SoundArea&) = delete;
    // Leaves the global list and the occlusion registry, clears the current
    // areas it holds, stops its instances.
    virtual ~SoundArea();

    // ---- what the owning engine type answers ----
    // The localizer target's position; false without one (the origin).
    virtual bool ListenerPosition(mth::Vector3* out) const = 0;
    // The localizer target's matrix; false without one (the identity).
    virtual bool ListenerMatrix(mth::Matrix4* out) const = 0;
    // The ray test on the ground geometry, from a world point along a
    // direction for a length.
    virtual bool RayTest(const mth::Vector3& from, const mth::Vector3& direction, float length,
                         SoundAreaHit* hit) const = 0;
    // Whether the owner object runs this frame (global areas).
    virtual bool OwnerActive() const { return true; }
    // The engine type's flag 0x40: global areas are not enabled.
    virtual bool GlobalDisabled() const { return false; }

    // ---- the frame ----
    // The local update: listener, binds, then per slot rebind and apply.
    void LocalUpdate(SoundSystem& system);
    // The engine type's update: a global area registers, a local one runs.
    void Update(SoundSystem& system);
    void PrepareFrame();
    bool SelectBinds(bool changed[2]);
    void Rebind(uint32_t slot);
    void ApplySlot(uint32_t slot);
    // The global bind search of one slot: the first transition holding the
    // listener (unless the ground is at or above its top), else the ground
    // region; kind 2 or 1, 0 for nothing.
    struct Candidate {
        SoundArea* area = nullptr;
        float height = 0;
        int16_t kind = 0;
        uint16_t id = 0;
    };
    Candidate BindSearch(uint32_t slot);
    // Ground ray from an area-space point.
    bool GroundRay(const mth::Vector3& areaPoint, SoundAreaHit* hit) const;
    // Order of the areas for files without a stored table: highest box top
    // first, then highest bottom.
    void SortTransitions();
    void ResetSlot(uint32_t slot);
    // Stops and forgets the instances of both slots.
    void StopAll();
    void Activate();

    // The instance's record of this area, for the occlusion search.
    const SoundAreaSlot& Slot(uint32_t s) const { return slots[s & 1]; }

    uint32_t flags = 0;
    SoundAreaData* data = nullptr;
    SoundAreaSlot slots[2];
    mth::Vector3 rayVector{0, 0, -500}, rayDirection{0, 0, -1};
    float listenerHeightOffset = 1.0f;
    mth::Vector3 listener{};  // area space
    mth::Matrix4 listenerMatrix = mth::Matrix4::Identity();
    float listenerHeight = 0;  // world
    uint32_t currentSlot = 0;
    SoundSystem* system = nullptr;

private:
    static void OnInstanceEnd(SoundInstance* instance, void* area);
    void UpdateListener();
    const std::vector<int32_t>& Order(uint32_t slot);
    void PickTargets(uint32_t slot, const SoundAreaTarget** a, const SoundAreaTarget** b);
    SoundInstance* CreateTargetInstance(uint32_t slot, const SoundAreaTarget* target);
    void StopInstance(SoundInstance* instance);
    const SoundAreaTransition* BoundTransition(uint32_t slot) const;
    void Progress(uint32_t slot, const SoundAreaTransition& t);
    // Gives one instance its gain, its channel gains or its position, and
    // its cut-off.
    void Feed(const SoundAreaTransition* t, SoundInstance* i, int32_t gain, int32_t directional[4],
              const mth::Vector3& at, int32_t frequency);
    mth::Vector3 World(const mth::Vector3& p) const;
    mth::Vector3 SightInAreaSpace() const;
    std::vector<int32_t> defaultOrder_;
};

// Levels from curves (hundredths of a decibel, -10000..600) and cut-offs
// (50..20000 Hz); without a curve the linear fade.
int32_t SND_AreaGainFromCurve(const mth::Curve* curve, float x);
int32_t SND_AreaFrequencyFromCurve(const mth::Curve* curve, float x);
// round(a + (b - a) f), halves away from zero.
int32_t SND_LerpRound(int32_t a, int32_t b, float f);
// The level of a direction b degrees off the sight without a curve.
int32_t SND_DefaultDirectionalGain(float b);
// The four directional levels (a, a + 90, a + 270, a + 180) weighted by p.
void SND_SampleDirections(int32_t out[4], const mth::Curve* angleCurve, float a, const mth::Curve* weightCurve,
                          float p);

// ---- process-wide: the kernel's hooks, global areas and occlusion ----
void SND_InitSoundAreas();
void SND_ShutdownSoundAreas();
// The frame step: the global areas, then the occlusion cache's ageing.
void SND_UpdateSoundAreas();
void SND_UpdateSoundAreas(SoundSystem& system);
void SND_RegisterSoundArea(SoundArea* area);
void SND_UnregisterSoundArea(SoundArea* area);
void SND_SetCurrentArea(SoundArea* area, uint32_t slot);
void SND_ClearCurrentArea(SoundArea* area, uint32_t slot);
SoundArea* SND_CurrentArea(uint32_t slot);
void SND_RegisterOcclusionArea(SoundArea* area);
void SND_UnregisterOcclusionArea(SoundArea* area);
void SND_SetOcclusionFrequency(int32_t hz);
int32_t SND_GetOcclusionFrequency();
void SND_SetOcclusionUpdatePeriod(int32_t frames);
int32_t SND_GetOcclusionUpdatePeriod();
int32_t SND_OcclusionSettings(int32_t request, int32_t* value);
// The cut-off that the regions of the occluding areas give the instance;
// 0 for none.
uint32_t SND_OcclusionFrequencyFor(SoundInstance* instance);
void SND_AgeOcclusionCache();
size_t SND_OcclusionCacheSize();

}  // namespace snd
