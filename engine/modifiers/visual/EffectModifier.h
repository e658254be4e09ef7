#pragma once
// The effect modifier (engine type 18, ".gfx"): one effect visual of a
// kind (line, lightning, flare and lasso built here) drawn for its owner,
// stepped on the main thread each frame.

#include <cstdint>

#include "bigfile/Loader.h"
#include "modifiers/visual/EmbeddedVisualModifier.h"
#include "render/visuals/EffectVisual.h"

class StreamReader;

constexpr uint16_t EFF_TypeKey = 18;

class EFF_EffectModifier : public MDF_EmbeddedVisual<Z3D_EFFects> {
public:
    EFF_EffectModifier() { typeKey = EFF_TypeKey; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void Update() override;
};

MDF* EFF_CreatePrototype();
void* EFF_LoadModifier(loa::LoadRequest* request);
// The body after the common header; false, logged with the key, when it
// ends early or names a kind this build does not read.
bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void EFF_InstallEngineType();
