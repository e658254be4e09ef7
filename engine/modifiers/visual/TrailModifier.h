#pragma once
// The trail generator (engine type 39, ".trg"): one trail visual of a kind
// (rectangles, skid marks and profile extrusion built here) that follows
// its owner, stepped on the main thread each frame.

#include <cstdint>

#include "bigfile/Loader.h"
#include "modifiers/visual/EmbeddedVisualModifier.h"
#include "render/visuals/TrailVisual.h"

class StreamReader;

constexpr uint16_t TRG_TypeKey = 39;

class TRG_TrailModifier : public MDF_EmbeddedVisual<Z3D_TRG> {
public:
    TRG_TrailModifier();
    ~TRG_TrailModifier() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void Update() override;

protected:
    void Prepare() override { visual->Rebuild(); }
};

MDF* TRG_CreatePrototype();
void* TRG_LoadModifier(loa::LoadRequest* request);
// The body after the common header; false, logged with the key, when it
// ends early, is damaged or names a kind this build does not read.
bool TRG_ReadBody(TRG_TrailModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void TRG_InstallEngineType();
