#pragma once
// The sound-area component (engine type 23): per slot a list of areas (the
// ground geometry's regions) and of binds (shapes enclosing a passage),
// each linked to targets of the other list, a bank list of the regions'
// sounds, and a listener. The sound data's area run time does the frame's
// work; this type reads the record, hands the run time what it read and
// answers its questions about the world.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Transform.h"
#include "sound/data/SoundArea.h"
#include "sound/system/LocalizerTarget.h"
#include "world/Mdf.h"

class StreamReader;
class Z3D_geometric;
class Z3D_VisualResource;
struct Z3D_SegmentHit;
namespace snd {
class AreaShapeBase;
class AreaShape;
class BankTable;
}  // namespace snd

constexpr uint16_t SNF_TypeKey = 23;

// An area or a bind. Links hold ids until the slot is linked, then the
// targets of the other list they name.
struct SNF_Target {
    uint32_t id = 0;
    uint16_t word = 2;
    std::vector<snd::AreaShapeBase*> shapes;  // owned
    std::vector<uint32_t> linkIds;
    std::vector<SNF_Target*> links;
    uint32_t extra = 0;

    // The first shape when it is one the run time tests, else none.
    snd::AreaShape* FirstShape() const;
};

struct SNF_AreaData {
    struct Slot {
        std::vector<SNF_Target> areas, binds;
        bool linked = false;
    };
    Slot slots[2];
    uint32_t creation[2] = {0, 2};
    Z3D_VisualResource* geometry = nullptr;  // one loader reference
    mth::Transform placement{};
    SNF_AreaData() { mth::MTH_TransformSetIdentity(placement); }
};

class SNF_SoundArea final : public MDF, public snd::SoundArea {
public:
    SNF_SoundArea();
    ~SNF_SoundArea() override;

    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;

    // ---- what the run time asks ----
    bool ListenerPosition(mth::Vector3* out) const override;
    bool ListenerMatrix(mth::Matrix4* out) const override;
    bool RayTest(const mth::Vector3& from, const mth::Vector3& direction, float length,
                 snd::SoundAreaHit* hit) const override;
    bool OwnerActive() const override;
    bool GlobalDisabled() const override;

    // The segment query on the ground geometry through the placement; 0
    // without area data or geometry.
    uint32_t QuerySegment(const mth::Vector3& start, const mth::Vector3& end, Z3D_SegmentHit& hit) const;
    Z3D_geometric* Geometry() const;
    // Hands the run time what was read: regions, passages with their shapes,
    // bank lists, orders; after a load, a clone or a change of aperture.
    void Publish();
    // The slot's sounds again from its bank list (after a merge).
    void RefreshSoundList(uint32_t slot);
    // The run time's copy of the bind's first shape takes its aperture.
    void ApertureChanged(uint32_t slot, const SNF_Target& bind);

    SNF_AreaData area;
    bool hasAreaData = true;
    SND_LocalizerTarget localizer;
    struct BankSlot {
        uint32_t key = SND_NullKey;
        snd::BankTable* list = nullptr;  // one loader reference
        std::vector<uint32_t> bindOrder;
    };
    BankSlot banks[2];

private:
    void ReleaseAll();
    snd::SoundAreaData runData_;
};

SNF_Target* SNF_AreaDataFindArea(SNF_AreaData& data, uint32_t id, uint32_t slot);
SNF_Target* SNF_AreaDataFindBind(SNF_AreaData& data, uint32_t id, uint32_t slot);
void SNF_AreaDataLink(SNF_AreaData& data);
void SNF_AreaDataUnlink(SNF_AreaData& data);
void SNF_AreaDataFree(SNF_AreaData& data);
void SNF_TargetFree(SNF_Target& target);
bool SNF_TargetRead(SNF_Target& target, void* context, StreamReader& reader);
bool SNF_AreaDataRead(SNF_AreaData& data, void* context, StreamReader& reader);
// Binds in the order they are tried for records without a stored one:
// the higher box top first, then the higher bottom.
std::vector<uint32_t> SNF_ComputeBindOrder(const std::vector<SNF_Target>& binds);

// The script functions' natives; a slot outside 0..1 reads as none.
int32_t SNF_AreaGetExt(SNF_SoundArea* area, uint32_t slot);
int32_t SNF_BindGetExt(SNF_SoundArea* area, uint32_t slot);
float SNF_ProgressionGetExt(SNF_SoundArea* area, uint32_t slot);
int32_t SNF_TargetNbGetExt(SNF_SoundArea* area, uint32_t slot, uint32_t bind);
int32_t SNF_TargetGetExt(SNF_SoundArea* area, uint32_t slot, uint32_t bind, uint32_t n);
bool SNF_BankMerge(SNF_SoundArea* area, MDF* bank, uint32_t slot, uint32_t mode);
void SNF_BankUnmerge(SNF_SoundArea* area, uint32_t slot);
void SNF_BindApertureSet(SNF_SoundArea* area, uint32_t slot, uint32_t bind, float aperture);
void SNF_OcclusionFreqSet(float frequency);
float SNF_OcclusionFreqGet();

MDF* SNF_CreatePrototype();
// The record after the common header, its bank lists asked for once it is
// whole; context goes to the area shapes' readers.
bool SNF_ReadBody(SNF_SoundArea& area, StreamReader& reader, void* context);
void* SNF_Load(loa::LoadRequest* request);
void SNF_RegisterLibrary();
void SNF_InstallEngineType();
