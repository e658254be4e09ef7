#pragma once
// The effect modifier (engine type 18, ".gfx"): one effect visual of a
// kind (line, lightning, flare and lasso built here) drawn for its owner,
// stepped on the main thread each frame.

#include <cstdint>

#include "bigfile/Loader.h"
#include "modifiers/visual/EmbeddedVisualModifier.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/visuals/EffectVisual.h"

class StreamReader;

constexpr uint16_t EFF_TypeKey = 18;

class EFF_EffectModifier : public MDF_EmbeddedVisual<Z3D_EFFects> {
public:
    EFF_EffectModifier() { typeKey = EFF_TypeKey; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    // Kind, material index, effect flags, the kind's block (each copy its
    // own: point arrays are copied, then rebuilt) and the common settings.
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    // The material index held within a non-empty list, and one step of no
    // time: bounds and kind data current.
    void Reinit() override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void Update() override;
    // The kind's own setters take the id unchanged; the kinds keep no
    // getters, so the getters answer 0 and no vector.
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;

private:
    // The kind's main-thread step over dt (0: rebuilt without advancing).
    void Step(float dt);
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
// ends early or names a kind this build does not read.
bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void EFF_InstallEngineType();
