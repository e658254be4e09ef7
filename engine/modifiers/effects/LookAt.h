#pragma once
// The look-at component (engine type 16): each frame it turns its owner so
// that one axis points at (or away from) a target object, keeping a second
// axis as steady as the construction allows.

#include <cstdint>

#include "world/Mdf.h"

class StreamReader;
namespace loa {
struct LoadRequest;
}

constexpr uint16_t LOO_TypeKey = 16;

class LOO_LookAt : public MDF {
public:
    LOO_LookAt() { typeKey = LOO_TypeKey; }
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    void PostUpdate() override { Apply(); }  // the owner's apply pass
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override { ReplaceObject(oldObject, newObject); }

    void Apply();
    // The previous target; the target changes only when it was `oldObject`.
    OBJ* ReplaceObject(OBJ* oldObject, OBJ* newObject);

    uint8_t mode = 1, method = 0, axis = 0, spare = 0;
    // The stored key and the object it names, apart (a pointer needs 64 bits).
    uint32_t targetKey = 0;
    OBJ* target = nullptr;
};

// Turns `o` so that `axis` (0..2 X, Y, Z; 3..5 their negatives) points at
// `target`: method 0 keeps o's own roll, 1 takes the target's Z axis as the
// second direction. Also the flexible chain's aim.
void LOO_AimAt(OBJ* o, OBJ* target, uint8_t method, uint8_t axis);

MDF* LOO_CreatePrototype();
void LOO_InstallEngineType();
void* LOO_LoadModifier(loa::LoadRequest* request);
// The fields after the common header; false (logged with the key) on a short read.
bool LOO_ReadBody(LOO_LookAt& l, StreamReader& reader, uint32_t key);
