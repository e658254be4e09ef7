#pragma once
// The effect modifier (engine type 18, ".gfx"): one effect visual of a
// kind (line, lightning, flare and lasso built here) drawn for its owner,
// stepped by the renderer's frame while it is on the renderer's set of
// timed objects (its owner applies and it is apply-active). The kind's
// points lie in the visual's frame: the owner's with effect flag bit 0,
// else the world's.

#include <cstdint>

#include "bigfile/Loader.h"
#include "modifiers/visual/EmbeddedVisualModifier.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/scene/PtrSet.h"
#include "render/visuals/EffectVisual.h"

class StreamReader;

constexpr uint16_t EFF_TypeKey = 18;

class EFF_EffectModifier : public MDF_EmbeddedVisual<Z3D_EFFects> {
public:
    // Effect flag bit 0: the visual stands on its owner, not at the origin.
    static constexpr uint32_t FollowsOwner = 0x1;

    EFF_EffectModifier() { typeKey = EFF_TypeKey; }
    ~EFF_EffectModifier() override { JoinFrameSteps(false); }
    void Unregister(bool deleteSelf) override;
    // Only the bounds refresh: the renderer's frame steps the effect.
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    // With bit value 2 the effect's matrix becomes the owner's, the visual's
    // the owner's or the identity by effect flag bit 0.
    void Refresh(int32_t flags) override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    // The material list's layers reset once it has arrived.
    void OnLoaded() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    // Kind, material index, effect flags, the kind's block (each copy its
    // own: point arrays are copied, then rebuilt) and the common settings.
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    // The material index held within a non-empty list, one step of no
    // time (bounds and kind data current), then in the renderer's frame
    // steps only while the owner applies and this is apply-active.
    void Reinit() override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    // The kind's own setters take the id unchanged; the kinds keep no
    // getters, so the getters answer 0 and no vector.
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;

    // Whether the renderer's frame steps this effect.
    bool InFrameSteps() const { return g_Z3D_PtrSet && g_Z3D_PtrSet->Contains(&frameStep_); }
    // The owner's matrix as the last refresh took it (the identity without one).
    const mth::Matrix4& EffectMatrix() const { return effectMatrix_; }

private:
    struct FrameStep final : Z3D_TimedObject {
        explicit FrameStep(EFF_EffectModifier* m) : effect(m) {}
        void UpdateTime(float seconds) override { effect->Step(seconds); }
        EFF_EffectModifier* effect;
    };
    void JoinFrameSteps(bool join);
    // The kind's step over dt (0: rebuilt without advancing): built in the
    // visual's frame for the camera, then placed in the world.
    void Step(float dt);

    FrameStep frameStep_{this};
    mth::Matrix4 effectMatrix_ = mth::Matrix4::Identity();
};

// f given the kind's own record (line, bolt, flare or lasso); nothing for
// a visual without a kind block.
template <class F>
void EFF_WithKind(Z3D_EFFects* v, F&& f) {
    void* d = v ? v->KindData() : nullptr;
    if (!d) return;
    switch (v->effectKind) {
    case 2: f(static_cast<Z3D_LineBlock*>(d)->line); break;
    case 3: f(static_cast<Z3D_LightningBlock*>(d)->bolt); break;
    case 4: f(static_cast<Z3D_FlareBlock*>(d)->flare); break;
    case 6: f(static_cast<Z3D_LassoBlock*>(d)->lasso); break;
    default: break;
    }
}

MDF* EFF_CreatePrototype();
void* EFF_LoadModifier(loa::LoadRequest* request);
// The body after the common header; false, logged with the key, when it
// ends early or names a kind this build does not read. A material-list key
// that names a resource is asked of the loader into the visual's slot.
bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void EFF_InstallEngineType();
