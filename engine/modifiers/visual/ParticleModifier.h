#pragma once
// The particle modifier (engine type 10, ".par"): up to 128 particle
// sub-systems of an object, each a generator (loaded by key or carried
// inline by old files) and the emitter element that runs it, all drawn by
// one particle visual. The elements step on the main thread each frame
// with the owner's transform; the modifier keeps the element list, the
// bounds and the selection that the parameter codes act on.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Transform.h"
#include "render/effects/ParticleElem.h"
#include "world/Mdf.h"

class StreamReader;
class ParticleGenerator;
class Z3D_MaterialList;
class Z3D_PARticule;
class PAR_ParticleModifier;

constexpr uint16_t PAR_TypeKey = 10;

// One sub-system: a generator and the element that simulates it. Scripts
// hold sub-systems by a 32-bit handle {entry, serial}, never by address.
class PAR_SubSystem {
public:
    explicit PAR_SubSystem(PAR_ParticleModifier* owner);
    virtual ~PAR_SubSystem();
    PAR_SubSystem(const PAR_SubSystem&) = delete;
    PAR_SubSystem& operator=(const PAR_SubSystem&) = delete;

    // Binds the generator (one loader reference taken, the old one given
    // back); the same generator again only renews the copies and restarts.
    void SetGenerator(ParticleGenerator* g);
    // The element rebuilt for the generator, its links found again.
    void Rebind();
    // Element reset and generator given back; deleted when asked.
    void Destroy(bool deleteSelf);
    void ResetMatrices();

    void SetInt(uint32_t code, uint32_t index, int32_t value);
    void SetFloat(uint32_t code, uint32_t index, float value);
    void SetVector(uint32_t code, uint32_t index, const mth::Vector3& value);
    void SetMatrix(const mth::Matrix4& value);
    int32_t GetInt(uint32_t code, uint32_t index);
    float GetFloat(uint32_t code, uint32_t index);
    const mth::Vector3* GetVector(uint32_t code, uint32_t index);
    // 1 when the element has nothing live and its count or lifetime is spent.
    int32_t Finished() const;

    uint32_t& Flags() { return element.emitterFlags; }
    mth::Transform& Local() { return element.local; }

    uint32_t blockVersion = 0;
    uint8_t id = 1;
    PAR_ParticleModifier* owner = nullptr;
    ParticleGenerator* generator = nullptr;  // mpo_PAM: a loader reference
    // Stored key and resolved object kept apart.
    uint32_t rayCastKey = 0;
    OBJ* rayCastObject = nullptr;
    PAR_ParticleModifier* links[4] = {};
    PAR_SubSystem* linkedSubSystems[4] = {};
    Z3D_MaterialList* materialList = nullptr;  // the generator's, copied at binding
    uint32_t settings[7] = {};  // the emitter settings, float bits
    int32_t code11 = 0;
    uint32_t handle = 0;
    PARticuleElem element;

private:
    // The links by the generator's ids among the owner's particle
    // modifiers, each linked sub-system's element the element's transfer
    // target of its slot (none when missing).
    void FindLinks();
    mth::Vector3 answer_{0, 0, 0};  // what GetVector points at
};

// The sub-system of a live handle, else null.
PAR_SubSystem* PAR_ResolveSubSystem(uint32_t handle);

class PAR_ParticleModifier : public MDF {
public:
    static constexpr uint32_t MaxSubSystems = 128;

    PAR_ParticleModifier();
    ~PAR_ParticleModifier() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList | MDF_NeedBoundsRefresh; }
    void RegisterScriptLibrary() override;
    void Refresh(int32_t flags) override;
    Z3D_Visual* GetVisual() override;
    BoundingVolume* GetBoundingVolume() override;
    // The generators arrived: ray-cast keys resolved, generators prepared
    // and bound, elements attached.
    void OnWorldInit() override;
    // One frame: the owner's transform to the elements, their step, then
    // the bounds when they are dirty or the visual moved.
    void Update() override;

    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    void SetMatrix(uint32_t param, const mth::Matrix4& value) override;
    int32_t GetInt(uint32_t param) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;

    // Grows (at most 128 slots, new ones empty) or shrinks (the sub-systems
    // past n destroyed); the visual's element count follows.
    void SetSubSystemCount(uint32_t n);
    // A new sub-system at index (an occupant is destroyed first); id 255
    // asks for the lowest id from 1 to 254 not in use (255 when none is).
    PAR_SubSystem* AddSubSystem(uint32_t index, uint32_t id);
    // The first sub-system whose id is the low byte of id; its index, or
    // the count when none matches.
    PAR_SubSystem* FindSubSystem(uint32_t id, uint32_t* index = nullptr) const;
    void RebuildElementList();
    // The visual's box from the listed elements' boxes in their frames.
    void ComputeBounds();
    uint32_t SubSystemCount() const { return uint32_t(subSystems.size()); }
    PAR_SubSystem* At(uint32_t i) const { return i < subSystems.size() ? subSystems[i] : nullptr; }
    // Whether s is one of this modifier's sub-systems.
    bool Holds(const PAR_SubSystem* s) const;
    uint32_t ListedElementCount() const;
    // The sum of the live particles of the present sub-systems.
    uint32_t ActiveCount() const;

    Z3D_PARticule* visual = nullptr;
    std::vector<PAR_SubSystem*> subSystems;  // entries may be null
    PAR_SubSystem* selected = nullptr;
    uint32_t boundsDirty = 1;
    // The box as this side last built it, for the object's bounds: the
    // visual's own volume is the render side's, set through its list.
    BoundingVolume* bounds = nullptr;

private:
    void ReleaseSubSystems();
    void AttachElements();
    template <typename F>
    void ForSetters(F&& f);
    PAR_SubSystem* ForGetters() const;
};

MDF* PAR_CreatePrototype();
void* PAR_LoadModifier(loa::LoadRequest* request);
// Reads the body after the common header of data version `version`; false,
// logged with the key, when it ends early or holds more than it may. The
// generator, material, mesh and curve keys it names are asked for only once
// the whole body was read.
bool PAR_ReadBody(PAR_ParticleModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
// The PAR_ script functions (ids (index << 16) | 10).
void PAR_RegisterLibrary();
void PAR_InstallEngineType();
