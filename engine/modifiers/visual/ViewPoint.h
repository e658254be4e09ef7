#pragma once

// The view-point engine type: a world object that has the scene rendered
// into a texture, from its placement or (type 4) mirrored through it.
// Before each viewport is drawn it makes its descriptor ready.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Matrix4.h"
#include "world/Mdf.h"

class StreamReader;
struct ENG_ExtraView;
struct OBJ;
struct Z3D_Texture;

constexpr uint16_t VP_TypeKey = 24;

// The descriptor the kernel queues; typed, the list and texture fields as
// pointers of their own.
struct VP_Descriptor {
    uint32_t id = 1;
    uint32_t type = 0;     // 0, 3 and 4 are rendered
    uint32_t subType = 0;  // 2 and 3: the object lists are used
    mth::Matrix4 camera{}, second{}, third{};
    float plane[4] = {0, 0, 0, 0};
    uint32_t width = 128, height = 128;
    float fieldOfView = 1.2f;
    uint32_t flags = 0;  // bit 0: no submission
    uint32_t reserved12 = 0, reserved13 = 0;
    uint32_t params[4] = {0, 0, 0, 0};
    OBJ* const* objectList = nullptr;
    uint32_t listCount = 0;
    uint32_t listWord = 0;
    const uint32_t* objectData = nullptr;
    Z3D_Texture** resultSlot = nullptr;
    Z3D_Texture* texture = nullptr;

    // The record the kernel queues, field by field at its place.
    void Store(ENG_ExtraView& record) const;
};

class VP_ViewPoint : public MDF {
public:
    static constexpr uint32_t FlagDisabled = 0x1, ScriptFlags = 0x20000;
    static constexpr uint32_t MaxListCount = 100;

    VP_ViewPoint() { typeKey = VP_TypeKey; }
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedPerFrameList; }
    void RegisterScriptLibrary() override;
    // Before each viewport render.
    void UpdateForViewport() override { PrepareView(); }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    // The object list's keys become objects.
    void OnLoaded() override;

    // Queues the descriptor with the kernel, with the owner's placement,
    // when it is ready for this view: enabled, its texture a view-point
    // target, its type drawn and not drawn yet this frame (a mirror is
    // drawn for every view). Its size is filled from the texture.
    bool PrepareView();
    // 1 for modes 0, 2 and 3 (count capped at 100), 0 and nothing changed otherwise.
    int32_t SetListMode(int32_t mode, int32_t count);
    int32_t ListInsert(OBJ* object);
    void ListRemove(OBJ* object);
    void SetFlags(uint32_t set, uint32_t clear) {
        vp.flags = (vp.flags & ~(clear & ScriptFlags)) | (set & ScriptFlags);
    }
    bool ListMode() const { return vp.subType == 2 || vp.subType == 3; }

    VP_Descriptor vp;
    Z3D_Texture* texture = nullptr;  // the loader's reference
    // The pooled target the kernel's view draws into, kept between frames.
    Z3D_Texture* result = nullptr;
    // Keys as loaded, objects once resolved (0 and null: an empty entry).
    std::vector<uint32_t> listKeys;
    std::vector<OBJ*> listObjects;
    std::vector<uint32_t> objectData;
    uint32_t listWord = 0xFFFFFFFFu;
    uint32_t lastFrame = 0;
    uint32_t textureKey = 0xFFFFFFFFu;

private:
    void FreeLists();
};

MDF* VP_CreatePrototype();
// The descriptor, the lists and the list word after the common header of
// data version `version`; false when they end early or a count claims
// more than the data holds.
bool VP_ReadBody(VP_ViewPoint& m, StreamReader& reader, uint32_t version);
void* VP_Read(loa::LoadRequest* request);
// The VP_ script functions (ids (index << 16) | 24).
void VP_RegisterLibrary();
void VP_InstallEngineType();
