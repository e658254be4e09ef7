#pragma once
// The design-struct engine type (type key 1, ".dst"): one stock of
// designer-set parameters on a world object, stored in the resource and
// read and written by scripts through the DST_ library (library number 1).

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "script/vm/ScriptTypes.h"
#include "world/Mdf.h"

class StreamReader;

constexpr uint16_t DST_TypeKey = 1;

class DST_Modifier : public MDF {
public:
    DST_Modifier();
    void Unregister(bool deleteSelf) override;
    void RegisterScriptLibrary() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    // Object slots holding the old object take the new one.
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;

    SCR_Stock stock{};
};

MDF* DST_CreatePrototype();
void* DST_Load(loa::LoadRequest* request);
// The stored stock after the common header; version 0 holds three of each
// slot, later versions five. False when the data ends first (the slots read
// so far stay, the others 0).
bool DST_ReadStock(SCR_Stock* stock, StreamReader& reader, uint16_t version);
// Object slots equal to the old object become the new one.
void DST_ReplaceObject(DST_Modifier* d, const void* oldObject, const void* newObject);
// Object keys of the stored slots to objects (placeholders for objects not
// loaded yet).
void DST_ResolveObjectKeys(DST_Modifier* d);
void DST_RegisterLibrary();
