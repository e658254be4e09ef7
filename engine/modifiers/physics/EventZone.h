#pragma once
// The event zone (engine type 19): a sphere, a box that turns with its
// owner or an axis box that only follows it, kept as one element of a
// sort-and-prune set. Scripts ask each frame which points, objects or other
// zones are inside it; the zone raises no events of its own.

#include <cstdint>

#include "core/math/Box.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"

class StreamReader;
struct SNP_Element;
namespace loa {
struct LoadRequest;
}

enum ZDE_Kind : uint8_t { ZDE_KIND_SPHERE = 0, ZDE_KIND_BOX = 1, ZDE_KIND_AXISBOX = 2 };
enum ZDE_FlagBits : uint8_t { ZDE_FLAG_NOSCALE = 0x1, ZDE_FLAG_OFF = 0x2 };

class ZDE : public MDF {
public:
    ZDE() { typeKey = ZDE_TypeKey; }
    ~ZDE() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetSnP() override { return snpIndex; }
    void SetSnP(uint32_t index) override;
    uint32_t GetRequirements() override { return 1; }
    bool MatchesFilter(uint32_t a, uint32_t b, uint32_t c) override;
    void SyncToOwner() override;
    void RegisterScriptLibrary() override;
    void Update() override { RefreshSnPBox(); }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void UpdateSnPMembership(bool leave) override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    bool GetLocalBoundingVolume(BoundingBoxData* destination) override;
    // GetWorldBox for flag 0.
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override { RefreshSnPMembership(); }
    // The world loaded: the zone becomes a node of its networks.
    void OnWorldStartPass2() override { LinkNetworks(); }

    // Sphere: centre and radius; boxes: centre with minimum and maximum as
    // offsets from it.
    mth::Vector3 SphereCentre() const { return shape.centre; }
    float SphereRadius() const { return shape.minimum.x; }
    void SetLocalPos(const mth::Vector3& v);
    mth::Vector3 GetLocalPos() const;
    void SetSize(const mth::Vector3& v);
    float GetSize() const;
    void SetMinMax(const mth::Vector3& mn, const mth::Vector3& mx);
    mth::Vector3 GetMin() const;
    mth::Vector3 GetMax() const;
    bool Scaled() const;
    mth::Vector3 ScaleFactors() const;
    void GetWorldSphere(mth::Vector3& centre, float& radius) const;
    void GetOwnerBox(mth::Vector3& lo, mth::Vector3& hi) const;
    mth::Vector3 GetGlobalPos() const;
    void RefreshSnPBox();
    // 1 when it made a new element.
    uint32_t RefreshSnPMembership();
    // The world box of the element (false without one).
    bool GetWorldBox(mth::Box& box);

    bool ContainsPoint(const mth::Vector3& p);
    bool Overlaps(ZDE& other, bool precise);
    uint32_t CollectOwnersInside(OBJ** out, uint32_t capacity);
    uint32_t CollectOverlapping(void** out, uint32_t capacity, bool storeModifiers, bool precise);
    void PointAt(mth::Vector3& out, float u, float v, float w);
    // The owner as a node, with the zone's box, of every network of the
    // current world whose id is the zone's; and out of them again.
    void LinkNetworks();
    void UnlinkNetworks();
    bool Usable() const;

    SNP_Element* element = nullptr;
    uint8_t snpIndex = 1;
    uint8_t kind = ZDE_KIND_BOX;
    uint8_t zoneFlags = ZDE_FLAG_NOSCALE;
    uint8_t initFlags = ZDE_FLAG_NOSCALE;
    uint32_t customBits = 0, initCustomBits = 0;
    uint32_t networkId = 0;
    mth::Box shape{{}, {-1, -1, -1}, {1, 1, 1}};

private:
    void Bind();
    void Park();
    const mth::Transform* OwnerTransform() const;
};

MDF* ZDE_CreatePrototype();
void ZDE_InstallEngineType();
void* ZDE_LoadModifier(loa::LoadRequest* request);
// The fields after the common header; false (logged with the key) on a
// short read.
bool ZDE_ReadBody(ZDE& z, StreamReader& reader, uint16_t version, uint32_t key);
void ZDE_RegisterLibrary();
