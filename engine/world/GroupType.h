#pragma once

// The group engine type (type key 4): one world object heads a set of
// members that move, switch and duplicate with it. A list group takes its
// members from a shared object list and never moves or changes them.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "world/Group.h"

struct OBJ_ObjectList;

class GRP_Group : public GRP {
public:
    GRP_Group();
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override;
    void RegisterScriptLibrary() override;
    void Refresh(int32_t flags) override;
    void SetViewportVisibility(uint32_t a, uint32_t b) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    bool GetCollisionBounds(mth::Vector3* a, mth::Vector3* b, mth::Vector3* c, mth::Vector3* d) override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    void OnRenderChanged(uint32_t active) override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;
    bool GetLocalBoundingVolume(BoundingBoxData* destination) override;
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    void OnWorldStartPass1() override;
    void OnWorldStartPass2() override;
    void OnInitialStateReset() override;

    // What the loader handed in for keys from data, kept only when it is of
    // the kind asked for; a member that is the owner itself is no member.
    void DropForeign();
    OBJ_ObjectList* List() const { return static_cast<OBJ_ObjectList*>(list); }
    bool IsListGroup() const { return list != nullptr; }

    uint32_t duplicationFlags = 0;  // non-zero: made by Clone
    // Set while an operation walks the members: data can make groups hold
    // each other, and a walk that comes back to this group stops here.
    bool walking = false;
};

MDF* GRP_CreatePrototype();
// Union of the collision bounds of the objects that report any (minimum of
// the first and third vectors, maximum of the second and fourth).
bool GRP_UnionCollisionBounds(const std::vector<OBJ*>& objects, mth::Vector3* a, mth::Vector3* b, mth::Vector3* c,
                              mth::Vector3* d);
// Reader of ".igr" resources (the request's user data is the owner).
void* GRP_Read(loa::LoadRequest* request);
// Call request queued by the reader after the member requests.
void* GRP_CheckLoaded(loa::LoadRequest* request);

// Natives of the group's script functions. Ranks come from scripts: one
// outside the entries answers none.
OBJ* GRP_ObjGetByRank(GRP_Group* g, int32_t rank);
int32_t GRP_ObjGetCount(GRP_Group* g);
void GRP_ApplySet(GRP_Group* g, int32_t on);
void GRP_RenderSet(GRP_Group* g, int32_t on);
void GRP_OwnerPosSet(GRP_Group* g, const mth::Vector3& position);
mth::Vector3 GRP_OwnerPosGet(GRP_Group* g);
void GRP_HorizonSet(GRP_Group* g, const mth::Vector3& a, const mth::Vector3& b);
void GRP_SightSet(GRP_Group* g, const mth::Vector3& a, const mth::Vector3& b);
void GRP_BankingSet(GRP_Group* g, const mth::Vector3& a, const mth::Vector3& b);
mth::Vector3 GRP_HorizonGet(GRP_Group* g);
mth::Vector3 GRP_SightGet(GRP_Group* g);
mth::Vector3 GRP_BankingGet(GRP_Group* g);
// The owner of the group that o belongs to, or none.
OBJ* GRP_OwnerGet(OBJ* o);
inline OBJ* OBJ_GRPOwnerGet(OBJ* o) { return GRP_OwnerGet(o); }
void GRP_DuplicateDestroy(GRP_Group* g);
void GRP_Extract(GRP_Group* g, OBJ* o);
void GRP_OwnerRejoinAndOrient(GRP_Group* g, OBJ* target);
void GRP_OwnerChildMoveToInit(GRP_Group* g);
