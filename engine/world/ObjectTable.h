#pragma once

// Object tables (type key 7): world objects bound to the bones of a
// skeleton component of the table's owner. Shapes of the table resource
// create objects from templates; scripts link existing objects. Every frame
// the bound objects are placed at their bone combined with the link offset.

#include <cstdint>
#include <map>
#include <vector>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"
#include "world/Mdf.h"

struct OBJ;
struct OBJ_ObjectList;
class ResourceHeader;
class StreamReader;

constexpr uint16_t TBL_TypeKey = 7;
constexpr uint16_t TBL_SkeletonTypeKey = 6;
constexpr uint32_t TBL_NoBone = 255;
constexpr uint32_t TBL_NoTemplate = 0xFFFFFFFF;

// One entry of a shape. Old data names a skeleton channel in the bone
// field and an object key or list position in the object word until the
// table is resolved; from then on the object word is the template's entry
// word in the template list.
struct TBL_LinkDescription {
    uint32_t boneKey = 0;
    uint32_t secondKey = 0;
    uint32_t templateNumber = TBL_NoTemplate;  // the stored object word
    mth::Matrix4 offset = mth::Matrix4::Identity();
};

constexpr uint16_t TBL_ShapesResolved = 0x1;  // flags bit, cleared by the reader

// The shared table resource: shape n (from 1) is shapes[n - 1].
struct TBL_TableResource : LiveRecord<TBL_TableResource> {
    uint32_t version = 0;  // data version, which decides what the entries name
    uint16_t flags = 0;
    std::vector<std::vector<TBL_LinkDescription>> shapes;
};

struct TBL_Link {
    uint32_t boneKey = TBL_NoBone;
    uint32_t secondKey = 0;
    mth::Matrix4 offset = mth::Matrix4::Identity();
    OBJ* object = nullptr;
    uint32_t linked = 0;  // 1: an existing object linked by a script (not owned)
};

// What the table asks of its skeleton component; the skeleton type
// installs it. Without it no table finds bones: nothing is built or placed.
struct TBL_SkeletonAccess {
    bool (*hasData)(MDF* skeleton);
    // Bone of a bone key, or -1.
    int32_t (*findBone)(MDF* skeleton, uint32_t boneKey);
    void (*boneGlobal)(MDF* skeleton, int32_t bone, mth::Transform& out);
    void (*attachPalette)(MDF* skeleton, OBJ* o);
    // The bone key of a channel's bone; false when the skeleton lacks it.
    bool (*channelBoneKey)(MDF* skeleton, int32_t channel, uint32_t& key);
};
void TBL_SetSkeletonAccess(const TBL_SkeletonAccess* access);

class TBL_Table : public MDF {
public:
    TBL_Table();
    ~TBL_Table() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return requirements; }
    void RegisterScriptLibrary() override;
    void Update() override;
    void DeferredUpdate() override;
    void PostUpdate() override;
    void Refresh(int32_t flags) override;
    void SetSkinPalette(Z3D_BonePalette* palette) override;
    void OnSectorsChanged(const uint16_t* sectorIds, uint32_t count) override;
    void SetViewportVisibility(uint32_t a, uint32_t b) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    bool RayCast(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* params,
                 ENG_ObjectFilter* filter) override;
    bool GetCollisionBounds(mth::Vector3* a, mth::Vector3* b, mth::Vector3* c, mth::Vector3* d) override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    void OnRenderChanged(uint32_t active) override;
    bool GetLocalBoundingVolume(BoundingBoxData* destination) override;
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    void OnWorldStartPass1() override;
    void OnInitialStateReset() override;

    OBJ_ObjectList* templates = nullptr;
    TBL_TableResource* table = nullptr;
    uint32_t startShape = 0;
    uint32_t requirements = 1;
    uint32_t skeletonIndex = 0;
    MDF* skeleton = nullptr;
    std::map<uint32_t, TBL_Link> links;
    uint32_t nextLinkId = 0;
    int32_t currentShape = -1;
};

MDF* TBL_CreatePrototype();
// Reader of ".tbl" components and of the shared table resource.
void* TBL_Read(loa::LoadRequest* request);
void* TBL_ReadTableResource(loa::LoadRequest* request);

// The keys a ".tbl" component names, loaded once its fields are read.
struct TBL_StoredKeys {
    uint32_t templates = 0;
    uint32_t shapes = 0;
};
// The component's fields behind the common header, in the reader's byte
// order; false when the payload ends before them.
bool TBL_ReadFields(TBL_Table* t, StreamReader& reader, const ResourceHeader& header, TBL_StoredKeys& keys);
// The shapes behind a shape table's resource header (whose version word is
// the data version), in the reader's byte order; false on a payload that is
// cut short or claims more than it holds.
bool TBL_ReadShapes(StreamReader& reader, const ResourceHeader& header, TBL_TableResource& out);

uint32_t TBL_AddLink(TBL_Table* t, uint32_t boneKey, uint32_t secondKey, OBJ* object, uint32_t linked);
uint32_t TBL_LinkObject(TBL_Table* t, uint32_t boneKey, OBJ* object);
// Scripts name bones by channel, the table by bone key: false without a
// bound skeleton or when it lacks the channel.
bool TBL_ChannelBoneKey(const TBL_Table* t, int32_t channel, uint32_t& key);
// Shape numbers come from scripts and data: one beyond the table builds nothing.
void TBL_BuildShape(TBL_Table* t, uint32_t number);
void TBL_PlaceLinks(TBL_Table* t);
OBJ* TBL_FindObject(TBL_Table* t, uint32_t boneKey, uint32_t secondKey);
int32_t TBL_GetLinkIdOfObject(TBL_Table* t, const OBJ* o);
uint32_t TBL_GetBoneKeyOfObject(TBL_Table* t, const OBJ* o);
void TBL_CollectObjects(TBL_Table* t, uint32_t boneKey, std::vector<OBJ*>& out);
void TBL_RemoveLink(TBL_Table* t, uint32_t linkId);
void TBL_RemoveLinkedObjects(TBL_Table* t);
int32_t TBL_FindTemplate(TBL_Table* t, uint32_t templateNumber);
void TBL_ReleaseAllLinks(TBL_Table* t);
// Transform of a bound object: the link offset carried by the bone.
void TBL_ComposeTransform(mth::Transform& out, const mth::Transform& bone, const mth::Matrix4& offset);

// Object-table helpers kept with the world model.
void TBL_SetSkeleton(TBL_Table* t, MDF* skeleton);
// Drops a reference; the last frees every shape and the resource.
void TBL_ReleaseTableResource(TBL_TableResource* resource);
// An object leaves the table it is bound to (its link is dropped); the
// object's destruction calls it.
void TBL_UnbindObject(OBJ* o);
