#pragma once

// Lips (type key 27): a lips track list that drives the morph targets of
// one of the owner's visual components while that visual has them, and an
// expression list whose end scripts can wait for.

#include <cstdint>

#include "anim/animation/TrackListPlay.h"
#include "bigfile/Loader.h"
#include "world/Mdf.h"

constexpr uint16_t LIP_TypeKey = 27;
constexpr uint16_t LIP_VisualTypeKey = 3;
// What the lips set on every lips track: the second object by id, played
// without being started, looping.
constexpr uint16_t LIP_TrackFlags = 0x0020 | 0x0100 | 0x0200;

class LIP_Lips : public MDF {
public:
    LIP_Lips() { typeKey = LIP_TypeKey; }
    ~LIP_Lips() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    MDF* skeleton = nullptr;  // the owner's active skeleton, taken at reset
    // The shared lips list the script gave (referenced) and this holder's
    // copy of its tracks, which carries the lips' flags and visual id.
    ANI_TrackList* lipsShared = nullptr;
    ANI_TrackList* lips = nullptr;
    ANI_TrackListInstance lipsPlayer;
    uint16_t lipsVisual = 0;
    ANI_TrackList* expression = nullptr;
    ANI_TrackListInstance expressionPlayer;
    uint32_t expressionFinished = 0;
};

class Z3D_GeometricObject;
class Z3D_geometric;
// A visual component's geometric object and that object's geometry; null
// when there is none.
Z3D_GeometricObject* LIP_GeometricObjectOf(MDF* visual);
Z3D_geometric* LIP_GeometryOf(Z3D_GeometricObject* object);

MDF* LIP_CreatePrototype();
void* LIP_Read(loa::LoadRequest* request);

void LIP_LipsSet(LIP_Lips* c, ANI_TrackList* list, uint16_t visualId);
void LIP_ExpressionSet(LIP_Lips* c, ANI_TrackList* list);
// One frame of the lips component (its per-frame update with that step).
void LIP_Step(LIP_Lips* c, float step);
// Whether the visual component has a geometric object whose geometry has a
// morph modifier and which carries that modifier's channels.
bool LIP_VisualHasMorphTargets(MDF* visual);
// Every morph modifier of the visuals of the skeleton's bone objects resets
// its channels on that visual.
void LIP_ResetMorphModifiers(LIP_Lips* c);
