#pragma once

// The collision map (type 20): a static triangle mesh that answers ray
// tests in its owner's transform and, as a navigation map, carries the
// navigation layers, zones and box tree over that mesh. Read from ".coi".

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bigfile/Loader.h"
#include "navigation/BoxTree.h"
#include "navigation/CollisionMesh.h"
#include "navigation/NavData.h"
#include "navigation/TriangleNav.h"
#include "world/Mdf.h"

struct OBJ;

class StreamReader;
class NavRoutingData;

constexpr uint16_t COB_TypeKey = 20;

enum COB_Mode : uint16_t { COB_CollisionOnly = 0, COB_PrimaryMap = 1, COB_NavigationMap = 2, COB_NavigationChunk = 3 };

// One game-material record: the id and words 1-17.
struct COB_MaterialRecord {
    uint32_t id = 0xFFFFFFFFu;
    uint32_t words[17] = {};
};
struct COB_MaterialTable {
    uint32_t version = 0;
    std::vector<COB_MaterialRecord> records;  // sorted by id
    // By halving on the id; the shared default record when the id is -1 or
    // missing (never null).
    const COB_MaterialRecord* Find(uint32_t id) const;
    static bool IsLive(const void* p);
};
const COB_MaterialRecord* COB_DefaultMaterial();
// Reads a material-table resource; null (logged with the key) when the
// data is damaged or its records are not sorted.
COB_MaterialTable* COB_ReadMaterialTable(StreamReader& reader, uint32_t key);
void* COB_LoadMaterialTable(loa::LoadRequest* request);

class COB : public MDF {
public:
    COB();
    ~COB() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return 0x2000001; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    bool RayCast(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* params,
                 ENG_ObjectFilter* filter) override;
    bool GetCollisionBounds(mth::Vector3* localMin, mth::Vector3* localMax, mth::Vector3* worldMin,
                            mth::Vector3* worldMax) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    void SetMode(uint16_t m);
    // A zone for the owner when it has none (no owner, no zone); the box
    // of the mesh in the owner's place given to it.
    void TakeZone();
    void DropZone(bool destroy);
    void UpdateZone();
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    // The owner's current transform (identity without an owner).
    mth::Transform OwnerTransform() const;
    // Drops layers, zones and the box tree.
    void FreeNavigation();
    bool HasMesh() const { return mesh && !mesh->elements.empty(); }

    void* zone = nullptr;  // the collision zone while registered
    // Resources by key, as the loader resolves them.
    void* meshResource = nullptr;
    COB_MaterialTable* materials = nullptr;
    COB_MaterialTable* secondaryMaterials = nullptr;
    // The collision triangles taken from the resource (or given by a test).
    std::unique_ptr<COB_Mesh> mesh;

    // The keys as read; the null key (-1) or 0 means none.
    uint32_t meshKeyRead = 0xFFFFFFFFu, tableKeyRead = 0xFFFFFFFFu, secondKeyRead = 0xFFFFFFFFu;
    uint16_t mode = COB_CollisionOnly;
    uint16_t secondMode = 0;
    uint32_t collisionFlags = 0;
    uint32_t chunkGroup = 0xFFFFFFFFu;
    uint16_t navigationFlags = 0;
    std::vector<std::unique_ptr<NavLayer>> layers;
    std::unique_ptr<COB_BoxTree> boxTree;
    std::vector<NavZone> zones;
    // 140-byte records the map keeps per triangle (COB_TriSetParam).
    struct TriangleStock {
        uint32_t triangle;
        uint8_t bytes[140];
    };
    std::vector<TriangleStock> stocks;
    // Triangle navigation: info records by triangle id, and the next-step
    // tables (dropped with the navigation data).
    std::unordered_map<uint32_t, NavTriangleInfo> triangleInfo;
    std::unique_ptr<NavRoutingData> routing;
};

MDF* COB_CreatePrototype();
void COB_InstallEngineType();
void* COB_Load(loa::LoadRequest* request);
// Reads the map's fields after the common header; false (logged with the
// key) when a stored count, index or block does not fit the stream.
bool COB_ReadBody(COB* map, StreamReader& reader, uint32_t key);
bool COB_IsLive(const MDF* m);

// The program names how the mesh key loads and how the loaded resource
// gives its triangles; without them a map keeps no mesh.
using COB_MeshFill = bool (*)(void* resource, COB_Mesh& out);
using COB_MeshRelease = void (*)(void* resource);
void COB_SetMeshSource(loa::LoadCallback load, COB_MeshFill fill, COB_MeshRelease release);

// Collision zones come from the physics' zone manager of the current world:
// take one for an owner and a map, give it back (destroy: removed and
// released), and tell the manager where it now lies.
struct COB_ZoneHooks {
    void* (*take)(OBJ* owner, MDF* map) = nullptr;
    void (*release)(void* zone, bool destroy) = nullptr;
    void (*moved)(void* zone, const mth::Vector3& min, const mth::Vector3& max) = nullptr;
};
void COB_SetZoneHooks(const COB_ZoneHooks& hooks);

// The script library of the map type (COB_ and NAV_ functions); the script
// libraries install it.
void COB_SetLibraryRegistrar(void (*registrar)());
