/*
 * Reads collision maps and their material tables from streams, looks after a map's mesh, zone and
 * shared resources, and answers ray tests in the owner's place. Loading goes in steps: COB_Load
 * passes ReadMap on, ReadMap reads the fields through COB_ReadBody and queues the keys they name,
 * and OnLoaded turns the mesh resource into triangles and places the zone. Mesh and zone work goes
 * through hooks the program sets, each tested for null before use. Tables and mesh resources are
 * counted references that clones share and Unregister gives back. Two sets of addresses record
 * which maps and tables are alive.
 */
#include "navigation/CollisionMap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "bigfile/LoaRead.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "navigation/ComponentRead.h"
#include "navigation/DynamicWalls.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/RayCast.h"
#include "navigation/Routing.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectKernel.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

using mth::Vector3;

namespace {

loa::LoadCallback g_meshLoad = nullptr;
COB_MeshFill g_meshFill = nullptr;
COB_MeshRelease g_meshRelease = nullptr;
void (*g_registrar)() = nullptr;
COB_ZoneHooks g_zones;

// Kept inside a function so that the set exists by its first use, even for a map constructed
// during static initialisation. It holds bare addresses, so a stale pointer can be looked up
// without being read.
std::unordered_set<const void*>& LiveMaps() {
    static std::unordered_set<const void*> live;
    return live;
}
std::unordered_set<const void*>& LiveTables() {
    static std::unordered_set<const void*> live;
    return live;
}

constexpr uint32_t kNullKey = 0xFFFFFFFFu;
bool IsKey(uint32_t k) { return k != kNullKey && k != 0; }

}  // namespace

void COB_SetMeshSource(loa::LoadCallback load, COB_MeshFill fill, COB_MeshRelease release) {
    g_meshLoad = load;
    g_meshFill = fill;
    g_meshRelease = release;
}
void COB_SetLibraryRegistrar(void (*registrar)()) { g_registrar = registrar; }
void COB_SetZoneHooks(const COB_ZoneHooks& hooks) { g_zones = hooks; }
bool COB_IsLive(const MDF* m) { return m && LiveMaps().count(m) != 0; }

// ---- material tables ----

const COB_MaterialRecord* COB_DefaultMaterial() {
    // One shared record for every caller, built at the first call: id -1, word 16 holding the bits
    // of 1.0f and the other words 0. Nobody owns the pointer, so it must not be deleted.
    static const COB_MaterialRecord record = [] {
        COB_MaterialRecord r;
        const float one = 1.0f;
        std::memcpy(&r.words[15], &one, 4);  // word 16
        return r;
    }();
    return &record;
}

// Takes the first record whose id is not below the one asked for, then checks that it is equal.
// With ids 2, 5 and 9, asking for 6 stops at 9 and gives the default record. With duplicate ids
// the first one answers. The result may point into `records`, so it lasts only as long as the
// table.
const COB_MaterialRecord* COB_MaterialTable::Find(uint32_t id) const {
    if (id == 0xFFFFFFFFu) return COB_DefaultMaterial();
    auto it = std::lower_bound(records.begin(), records.end(), id,
                               [](const COB_MaterialRecord& r, uint32_t v) { return r.id < v; });
    return it != records.end() && it->id == id ? &*it : COB_DefaultMaterial();
}

bool COB_MaterialTable::IsLive(const void* p) { return p && LiveTables().count(p) != 0; }

// The caller receives a table with its address already in the live set. Every early return frees
// the half-read table through its unique_ptr, before it was ever listed as live.
COB_MaterialTable* COB_ReadMaterialTable(StreamReader& reader, uint32_t key) {
    uint32_t count = 0, version = 0;
    if (!reader.ReadU32(count) || !reader.ReadU32(version)) {
        WOR_Log("[COB] Material table $k%08X ends before its counts.\n", key);
        return nullptr;
    }
    constexpr uint32_t kRecordBytes = 156;
    // Multiplied in 64 bits and tested before anything is allocated. A count of 30,000,000 needs
    // 4,680,000,000 bytes, which in 32 bits would wrap to 385,032,704 and could pass.
    if (uint64_t(count) * kRecordBytes > reader.Remaining()) {
        WOR_Log("[COB] Material table $k%08X claims %u records beyond its end.\n", key, count);
        return nullptr;
    }
    // A version above 1000 is treated as 0, which makes the loop below replace words 16 and 17 of
    // each record.
    if (version > 1000) version = 0;
    auto table = std::make_unique<COB_MaterialTable>();
    table->version = version;
    table->records.resize(count);
    for (COB_MaterialRecord& r : table->records) {
        uint32_t* w = r.words;  // words[i] is word i + 1
        // Words 16 and 17 are stored ahead of words 1 to 15. The parts add up to kRecordBytes: id
        // 4, two words 8, skipped 8, words 1-4 16, skipped 4, words 5-15 44, skipped 72, together
        // 156. A change to one of these reads must keep that sum.
        bool ok = reader.ReadU32(r.id) && reader.ReadU32(w[15]) && reader.ReadU32(w[16]) && reader.Skip(8);
        for (int i = 0; i < 4 && ok; ++i) ok = reader.ReadU32(w[i]);  // words 1-4
        ok = ok && reader.Skip(4);
        for (int i = 4; i < 15 && ok; ++i) ok = reader.ReadU32(w[i]);  // words 5-15
        ok = ok && reader.Skip(72);
        if (!ok) {
            WOR_Log("[COB] Material table $k%08X ends inside a record.\n", key);
            return nullptr;
        }
        // Version 0 tables get 1.0f and 0 here whatever was stored; the two words were still read
        // so that the stream stays in step.
        if (version == 0) {
            const float one = 1.0f;
            std::memcpy(&w[15], &one, 4);
            w[16] = 0;
        }
    }
    // Lookups halve on the id: an unsorted table would answer wrong records.
    for (size_t i = 1; i < table->records.size(); ++i)
        if (table->records[i - 1].id > table->records[i].id) {
            WOR_Log("[COB] Material table $k%08X is not sorted by id; it is not loaded.\n", key);
            return nullptr;
        }
    LiveTables().insert(table.get());
    return table.release();
}

void* COB_LoadMaterialTable(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(request->key, "Material table", reader, header, true);
    if (!s) return nullptr;
    COB_MaterialTable* t = COB_ReadMaterialTable(reader, request->key);
    // The entry is closed whether or not the table could be read; a damaged table then goes back
    // as null.
    wor::CloseEntry(s);
    return t;
}

namespace {
// Gives back one reference and deletes the table when wor::Release reports it was the last. The
// address leaves the live set before the delete, and the caller's pointer becomes null even when
// others still hold the table.
void ReleaseTable(COB_MaterialTable*& t) {
    if (!t) return;
    if (wor::Release(t)) {
        LiveTables().erase(t);
        delete t;
    }
    t = nullptr;
}
}  // namespace

// ---- the map ----

COB::COB() {
    typeKey = COB_TypeKey;
    LiveMaps().insert(this);
    NAV_ResetParams();
    NAV_InitPathTable();
}

COB::~COB() {
    DropZone(true);
    NAV_ForgetMap(this);
    LiveMaps().erase(this);
}

MDF* COB_CreatePrototype() { return new (std::nothrow) COB; }
void COB_InstallEngineType() {
    // A factory installed before (a test's own) is left in place.
    if (!ViD_GetEngineTypeFactory(COB_TypeKey)) ViD_SetEngineTypeFactory(COB_TypeKey, &COB_CreatePrototype);
}

void COB::RegisterScriptLibrary() {
    if (g_registrar) g_registrar();
}

// The zone is taken before the instance has its final mode or a mesh. Clone therefore sets the
// mode and updates the zone afterwards.
MDF* COB::NewInstance(void* newOwner, MDF* existing) {
    auto* c = static_cast<COB*>(MDF_NewInstanceOf<COB>(newOwner, existing));
    if (c) c->TakeZone();
    return c;
}

// Maps of modes 1 to 3 keep no zone.
void COB::SetMode(uint16_t m) {
    mode = m;
    // Only dropping happens here: going back to mode 0 takes no new zone, which is left to
    // TakeZone.
    if (m >= COB_PrimaryMap && m <= COB_NavigationChunk) DropZone(true);
}

// Does nothing when a zone is already held, so it can be called repeatedly. The mode is not looked
// at here; callers either test it first, as OnApplyChanged does, or let a later SetMode drop the
// zone.
void COB::TakeZone() {
    if (zone || !g_zones.take || !OwnerObject()) return;
    zone = g_zones.take(OwnerObject(), this);
    UpdateZone();
}

// `destroy` is passed to the hook: true removes the zone for good, false returns it for reuse. The
// pointer is cleared even without a hook, so a second call does nothing.
void COB::DropZone(bool destroy) {
    if (zone && g_zones.release) g_zones.release(zone, destroy);
    zone = nullptr;
}

// Without mesh vertices there is no box to report and the zone stays where it was. That is why
// OnLoaded and Clone call this again once the mesh is there.
void COB::UpdateZone() {
    if (!zone || !g_zones.moved || !mesh || mesh->vertices.empty()) return;
    Vector3 mn, mx, wmn, wmx;
    if (GetCollisionBounds(&mn, &mx, &wmn, &wmx)) g_zones.moved(zone, wmn, wmx);
}

void COB::OnApplyChanged(uint32_t active, uint32_t second) {
    (void)second;
    if (mode != COB_CollisionOnly) return;
    if (!active) DropZone(false);  // back to the free list, not released
    else TakeZone();
}

void COB::FreeNavigation() {
    // Told first, while the layers and routing tables still exist. The mesh, the stocks and the
    // material tables are not touched.
    NAV_ForgetMap(this);
    routing.reset();
    triangleInfo.clear();
    layers.clear();
    zones.clear();
    boxTree.reset();
}

// While other references remain this only lowers the count. The last one tears the map down; with
// `deleteSelf` false the emptied object stays, and stays in the live set until its destructor
// runs.
void COB::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    if (meshResource && g_meshRelease) g_meshRelease(meshResource);
    meshResource = nullptr;
    ReleaseTable(materials);
    ReleaseTable(secondaryMaterials);
    mesh.reset();
    stocks.clear();
    FreeNavigation();
    DropZone(true);
    RAY_ForgetComponent(this);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void COB::Reinit() {
    MDF_ReinitBase(this);
    UpdateZone();
    stocks.clear();
    if (mode == COB_NavigationMap) NAV_ResetDynamicData(*this);
}

// Each world update the dynamic walls follow their objects.
void COB::Update() { NAV_UpdateDynWalls(*this); }

// The triangles are copied, while the material tables and the mesh resource are shared by
// reference. Layers, zones, the box tree, stocks and the keys read are not carried over.
MDF* COB::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<COB*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    // NewInstance may already have taken a zone; SetMode drops it again when the copied mode is 1
    // to 3.
    c->SetMode(mode);
    c->collisionFlags = collisionFlags;
    c->chunkGroup = chunkGroup;
    // Shared only when a release hook is set, because Unregister needs that hook to give the added
    // reference back.
    if (meshResource && g_meshRelease) {
        wor::AddRef(meshResource);
        c->meshResource = meshResource;
    }
    if (mesh) c->mesh = std::make_unique<COB_Mesh>(*mesh);
    if (materials) wor::AddRef(materials);
    c->materials = materials;
    if (secondaryMaterials) wor::AddRef(secondaryMaterials);
    c->secondaryMaterials = secondaryMaterials;
    c->UpdateZone();
    return c;
}

mth::Transform COB::OwnerTransform() const {
    mth::Transform t;
    OBJ* o = OwnerObject();
    if (o && o->transforms) {
        // Brings the owner's transform up to date before it is copied; otherwise a moved owner
        // could answer with its old place. An owner without transforms gets the identity below.
        OBJ_UpdateTransform(o);
        return o->transforms[0];
    }
    mth::MTH_TransformSetIdentity(t);
    return t;
}

// Any output may be null. False, with nothing written, when there are no vertices.
bool COB::GetCollisionBounds(Vector3* localMin, Vector3* localMax, Vector3* worldMin, Vector3* worldMax) {
    if (!mesh || mesh->vertices.empty()) return false;
    Vector3 mn, mx;
    mesh->Bounds(mn, mx);
    const Vector3 widen{0.001f, 0.001f, 0.001f};
    if (localMin) *localMin = mn - widen;
    if (localMax) *localMax = mx + widen;
    const mth::Transform t = OwnerTransform();
    // Each vertex is transformed, rather than the corners of the local box, which keeps the world
    // box tight under rotation. A line from (0,0) to (1,1) turned by 45 degrees gives a box about
    // 1.41 long and 0 wide, where the turned corners would give 1.41 both ways. The widening then
    // gives even a flat mesh a thickness of 0.002.
    Vector3 wmn = mth::MTH_TransformPoint(t, mesh->vertices[0]), wmx = wmn;
    for (const Vector3& v : mesh->vertices) {
        const Vector3 w = mth::MTH_TransformPoint(t, v);
        wmn = {std::min(wmn.x, w.x), std::min(wmn.y, w.y), std::min(wmn.z, w.z)};
        wmx = {std::max(wmx.x, w.x), std::max(wmx.y, w.y), std::max(wmx.z, w.z)};
    }
    if (worldMin) *worldMin = wmn - widen;
    if (worldMax) *worldMax = wmx + widen;
    return true;
}

namespace {

// The default filter's collision-flag criteria (group 4): 0x10004 asks the
// map's flags to share a bit with the operand, 0x20004 to share none.
bool PassesCollisionCriteria(uint32_t flags, const ENG_ObjectFilter* filter) {
    if (!filter) return true;
    // All criteria must hold and codes other than these two are ignored. With flags 6, code
    // 0x10004 with operand 2 passes, and 0x20004 with operand 4 fails because bit 4 is set. The
    // second bound keeps the loop inside the array when the count is larger.
    for (uint32_t i = 0; i < filter->counts[4] && i < uint32_t(ENG_FilterGroupCapacity); ++i) {
        const ENG_FilterCriterion& c = filter->criteria[4][i];
        if (c.code == 0x10004 && (flags & c.a) == 0) return false;
        if (c.code == 0x20004 && (flags & c.a) != 0) return false;
    }
    return true;
}

}  // namespace

// `params->length` goes in as the reach and comes back as the distance of the hit, so one record
// can be carried over several maps. On a miss the hit fields keep their values, though the cache
// of another component may have been cleared.
bool COB::RayCast(const Vector3& start, const Vector3& direction, RAY_Hit* params, ENG_ObjectFilter* filter) {
    if (!params) return false;
    OBJ* o = OwnerObject();
    if (!o || !(o->control & OBJ_C_ApplyActive)) return false;
    // One of the bits 0x40000 and 0x2 must be set and 0x10000 clear. ReadMap sets 0xA, which
    // contains 0x2, so a map read from a stream meets the first half.
    if (!(flags & 0x40002u) || (flags & 0x10000u)) return false;
    if (mode != COB_GetRayCastType() || !HasMesh()) return false;
    const ENG_ObjectFilter* criteria = filter;
    // A null filter means the world's default one. Without a world object state there are no
    // criteria and the map passes.
    if (!criteria) {
        OBJ_KernelState* s = WOR_Objects();
        criteria = s ? &s->defaultFilter : nullptr;
    }
    if (!PassesCollisionCriteria(collisionFlags, criteria)) return false;
    // The cached element and triangle are indices into one component's mesh and mean nothing in
    // another, so a foreign cache is dropped and -1 passed as the starting hint.
    if (params->cachedComponent && params->cachedComponent != this) RAY_ClearCache(params);
    const mth::Transform t = OwnerTransform();
    COB_RayResult r;
    const int32_t ce = params->cachedComponent == this ? params->cachedDetail[0] : -1;
    const int32_t ct = params->cachedComponent == this ? params->cachedDetail[1] : -1;
    if (!COB_MeshRayTestWorld(*mesh, t, start, direction, params->length, (params->options & 2) != 0,
                              (params->options & RAY_FirstHit) != 0, ce, ct, r))
        return false;
    params->length = r.distance;
    params->position = start + direction * r.distance;
    params->normal = r.normal;
    params->hitDetail[0] = r.element;
    params->hitDetail[1] = r.triangle;
    params->hitComponent = this;
    params->shape = -1;
    const COB_Element& e = mesh->elements[size_t(r.element)];
    params->hitMaterialIndex = e.elementWord;
    const COB_Triangle& tri = e.triangles[size_t(r.triangle)];
    // Words are numbered from 1, so the pointer is set back by one: index 16 reaches words[15].
    // Null means the map has no table, while an id missing from a table gives the default record.
    // The pointers reach into the tables and last no longer than they do.
    params->gameMaterial = materials ? materials->Find(tri.material)->words - 1 : nullptr;
    params->soundMaterial = secondaryMaterials ? secondaryMaterials->Find(tri.zone)->words - 1 : nullptr;
    return true;
}

void COB::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, COB_Load, "COB_Load");
}

void COB::OnLoaded() {
    MDF_KeepIfKind(materials);
    MDF_KeepIfKind(secondaryMaterials);
    if (meshResource && g_meshFill) {
        // Filled into a new mesh and swapped in only on success, so a failed fill leaves the mesh
        // the map already had.
        auto m = std::make_unique<COB_Mesh>();
        if (g_meshFill(meshResource, *m)) {
            mesh = std::move(m);
            // Edges filed over the mesh that went are filed nowhere now.
            for (auto& layer : layers) layer->filedOn = nullptr;
        }
    }
    if (mesh) {
        // Adjacency is built only when the filled mesh did not bring its own; the normals are
        // computed each time.
        if (!mesh->hasAdjacency) mesh->BuildAdjacency();
        mesh->ComputeNormals();
    }
    if (mode == COB_PrimaryMap) {
        // The world keeps its primary map through the kernel's object model.
    }
    // Layers are read for every mode but kept for mode 2 alone, so those stored in a map of
    // another mode go here.
    if (mode != COB_NavigationMap) FreeNavigation();
    UpdateZone();
}

// ---- the ".coi" reader ----

namespace {

// Reads the fields in stored order and stops at the first that does not fit. The layer may then be
// half filled, and COB_ReadBody discards it.
bool ReadLayer(StreamReader& r, uint16_t version, NavLayer& layer) {
    auto u16 = [&](uint16_t& v) { return r.ReadU16(v); };
    auto u32 = [&](uint32_t& v) { return r.ReadU32(v); };
    auto f32 = [&](float& v) { return r.ReadF32(v); };
    // Counts are tested against the bytes left before each resize, using the least size an entry
    // can have, so a damaged count cannot cause a huge allocation.
    auto fits = [&](uint64_t count, uint64_t bytes) { return count * bytes <= r.Remaining(); };
    if (!u16(layer.id)) return false;
    for (uint32_t& w : layer.forbidden)
        if (!u32(w)) return false;
    if (version > 4) {
        for (uint32_t& w : layer.special)
            if (!u32(w)) return false;
        // Version 5 stores these words, so they must be read to stay in step, but their values are
        // not used.
        if (version < 6) std::fill(std::begin(layer.special), std::end(layer.special), 0u);
    }
    if (!f32(layer.slope) || !f32(layer.radius)) return false;
    layer.slope = std::max(layer.slope, 0.017f);
    // Per-triangle table.
    uint32_t elements = 0;
    if (!u32(elements) || !fits(elements, 4)) return false;
    layer.triangles.resize(elements);
    for (auto& tris : layer.triangles) {
        uint32_t n = 0;
        if (!u32(n) || !fits(n, 1)) return false;
        tris.resize(n);
        for (auto& entry : tris) {
            uint8_t has = 0;
            if (!r.ReadU8(has)) return false;
            // A triangle without an entry keeps a null pointer, so users of the table must test
            // for it.
            if (!has) continue;
            entry = std::make_unique<NavTriangleEntry>();
            auto pairs = [&](std::vector<NavEdgeRef>& out) {
                uint16_t k = 0;
                if (!u16(k) || !fits(k, 4)) return false;
                out.resize(k);
                for (NavEdgeRef& e : out)
                    if (!u16(e.wall) || !u16(e.edge)) return false;
                return true;
            };
            if (!pairs(entry->border)) return false;
            if (version >= 5 && !pairs(entry->wallEdges)) return false;
            uint16_t k = 0;
            if (!u16(k) || !fits(k, 2)) return false;
            entry->links.resize(k);
            for (uint16_t& l : entry->links)
                if (!u16(l)) return false;
        }
    }
    // Walls.
    uint16_t walls = 0;
    if (!u16(walls) || !fits(walls, 2)) return false;
    layer.walls.resize(walls);
    layer.staticWallCount = walls;
    for (NavWall& w : layer.walls) {
        if (version > 4 && !u32(w.flags)) return false;
        if (version > 5 && !u16(w.material)) return false;
        uint16_t n = 0;
        // Six bytes per point cover the source index (2) and the edge length (4). The points' own
        // 12 bytes are tested as they are read or skipped.
        if (!u16(n) || !fits(n, 6)) return false;
        w.source.resize(n);
        w.edgeLengths.resize(n);
        w.points.resize(n);
        for (uint16_t& s : w.source)
            if (!u16(s)) return false;
        for (float& l : w.edgeLengths)
            if (!f32(l)) return false;
        if (version > 8) {
            for (NavPoint& p : w.points) {
                uint32_t x = 0, y = 0;
                if (!u32(x) || !u32(y) || !f32(p.z)) return false;
                p.x = int32_t(x);
                p.y = int32_t(y);
            }
        } else if (!fits(n, 12) || !r.Skip(uint32_t(n) * 12)) {
            return false;
        }
        uint16_t k = 0;
        // Two old lists are passed over: versions below 19 hold both, 19 to 21 only the second,
        // and from 22 neither is stored.
        if (version < 19 && (!u16(k) || !fits(k, 2) || !r.Skip(uint32_t(k) * 2))) return false;
        if (version < 22 && (!u16(k) || !fits(k, 4) || !r.Skip(uint32_t(k) * 4))) return false;
    }
    // Static nodes.
    uint16_t nodes = 0;
    if (!u16(nodes) || !fits(nodes, 8)) return false;
    layer.nodes.resize(nodes);
    layer.staticNodeCount = nodes;
    for (uint16_t i = 0; i < nodes; ++i) {
        NavNode& n = layer.nodes[i];
        if (!u16(n.wall) || !u16(n.vertex) || !u32(n.triangle)) return false;
        // The position is the wall's point: both indices must name one.
        if (n.wall >= walls || n.vertex >= layer.walls[n.wall].points.size()) return false;
        // Below version 8 the entries have 12 bytes and are skipped, and version 21 stores no
        // lists at all. Both leave the lists empty, so all nodes of such layers end up in
        // `alwaysTested` below.
        if (version < 8) {
            for (int list = 0; list < 2; ++list) {
                uint16_t k = 0;
                if (!u16(k) || !fits(k, 12) || !r.Skip(uint32_t(k) * 12)) return false;
            }
        } else if (version != 21) {
            for (auto& list : n.vis) {
                uint16_t k = 0;
                if (!u16(k) || !fits(k, 8)) return false;
                list.resize(k);
                for (NavVisEntry& e : list)
                    if (!u16(e.wall) || !u16(e.edge) || !f32(e.t)) return false;
            }
        }
        if (n.vis[0].empty() || n.vis[1].empty()) {
            n.flags |= NAV_NodeAlwaysTested;
            layer.alwaysTested.push_back(i);
        }
    }
    // Static links.
    uint16_t links = 0;
    if (!u16(links) || !fits(links, 12)) return false;
    layer.links.resize(links);
    layer.staticLinkCount = links;
    for (uint16_t i = 0; i < links; ++i) {
        NavLink& l = layer.links[i];
        if (!u16(l.a) || !u16(l.b) || !f32(l.length) || !u32(l.flags)) return false;
        // Tested before the link is filed with its two nodes at the end of the loop, which indexes
        // the node array by these values.
        if (l.a >= nodes || l.b >= nodes) return false;
        if (version < 7 && !r.Skip(32)) return false;
        uint16_t t = 0;
        if (!u16(t) || !fits(t, 4)) return false;
        l.triangles.resize(t);
        for (uint32_t& id : l.triangles)
            if (!u32(id)) return false;
        // Each crossing lies between two successive triangles, so 4 triangles have 3 crossings.
        // The test also keeps a count of 0 from wrapping in `t - 1u`.
        if (t > 1) {
            if (!fits(t - 1u, 12)) return false;
            l.crossings.resize(t - 1u);
            for (Vector3& p : l.crossings)
                if (!f32(p.x) || !f32(p.y) || !f32(p.z)) return false;
        }
        if (version > 4) {
            uint16_t c = 0;
            if (!u16(c) || !fits(c, 2)) return false;
            l.crossedWalls.resize(c);
            for (uint16_t& w : l.crossedWalls)
                if (!u16(w)) return false;
        }
        layer.nodes[l.a].links.push_back(i);
        layer.nodes[l.b].links.push_back(i);
    }
    return true;
}

bool ReadZones(StreamReader& r, uint16_t version, std::vector<NavZone>& zones) {
    uint16_t count = 0;
    // 28 bytes is the least a zone takes: id 2, neighbour count 2 and two corners of 12 each.
    if (!r.ReadU16(count) || uint64_t(count) * 28 > r.Remaining()) return false;
    zones.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
        NavZone& z = zones[i];
        uint16_t neighbours = 0;
        if (!r.ReadU16(z.id) || !r.ReadU16(neighbours)) return false;
        if (!r.ReadF32(z.min.x) || !r.ReadF32(z.min.y) || !r.ReadF32(z.min.z)) return false;
        if (!r.ReadF32(z.max.x) || !r.ReadF32(z.max.y) || !r.ReadF32(z.max.z)) return false;
        if (version <= 14 && !r.Skip(4)) return false;
        if (uint64_t(neighbours) * 2 > r.Remaining()) return false;
        z.neighbours.resize(neighbours);
        for (uint16_t& n : z.neighbours)
            if (!r.ReadU16(n)) return false;
        // Name, costs and the forbidden word are not in the stream; every load starts them afresh,
        // with each cost at 1.
        z.name = "Zone " + std::to_string(i);
        std::fill(std::begin(z.costs), std::end(z.costs), 1.0f);
        z.forbidden = 0;
    }
    // Neighbours are indices into this table.
    for (const NavZone& z : zones)
        for (uint16_t n : z.neighbours)
            if (n >= count) return false;
    return true;
}

}  // namespace

bool COB_ReadBody(COB* map, StreamReader& r, uint32_t key) {
    const uint16_t v = map->version;
    // Frees whatever navigation data was already read, so a failed map keeps no partial layers.
    // The mode and keys read so far stay set.
    auto fail = [&](const char* what) {
        WOR_Log("[COB] Collision map $k%08X: %s; it is not loaded.\n", key, what);
        map->FreeNavigation();
        return false;
    };
    uint32_t reserved = 0, meshKey = kNullKey, tableKey = kNullKey, secondKey = kNullKey;
    if (v >= 1 && !r.ReadU32(reserved)) return fail("it ends before its reserved word");
    if (!r.ReadU32(meshKey) || !r.ReadU32(tableKey)) return fail("it ends before its resource keys");
    if (v >= 3 && !r.ReadU32(secondKey)) return fail("it ends before its second table key");
    uint16_t mode = 0, second = 0;
    if (v >= 2 && (!r.ReadU16(mode) || !r.ReadU16(second))) return fail("it ends before its mode");
    map->secondMode = second;
    // Through SetMode rather than a plain assignment, because ReadMap has already taken a zone
    // that modes 1 to 3 must give up. Versions below 2 store no mode and get 0.
    map->SetMode(mode);
    map->meshKeyRead = meshKey;
    map->tableKeyRead = tableKey;
    map->secondKeyRead = secondKey;
    if (v < 4) return true;
    if (v >= 16 && !r.ReadU32(map->chunkGroup)) return fail("it ends before its chunk group");
    uint16_t layers = 0;
    if (!r.ReadU16(layers)) return fail("it ends before its layer count");
    if (layers != 0) {
        // The box tree is stored only when there are layers; reading one for a count of 0 would
        // consume the fields that follow.
        COB_BoxTree* tree = nullptr;
        if (!COB_BoxTreeRead(r, v, tree)) return fail("its box tree does not fit");
        // Handed to the map at once, so that a failure in a later layer frees the tree as well.
        map->boxTree.reset(tree);
        for (uint16_t i = 0; i < layers; ++i) {
            auto layer = std::make_unique<NavLayer>();
            if (!ReadLayer(r, v, *layer)) return fail("a navigation layer does not fit");
            // The stored id is replaced by the layer's position, so `id` and the index in `layers`
            // agree.
            layer->id = i;
            map->layers.push_back(std::move(layer));
        }
    }
    if (v >= 18 && !r.Skip(4)) return fail("it ends before its skipped word");
    if (v >= 14 && !ReadZones(r, v, map->zones)) return fail("its zone table does not fit");
    if (v == 24) {
        uint16_t n = 0;
        if (!r.ReadU16(n)) return fail("it ends before its last block");
        // The size follows from n with whole-number division: n = 20 gives 20 * (1 + 1) * 4 = 160
        // bytes. The largest n, 65535, gives 1,073,725,440, which still fits the 32-bit skip.
        const uint64_t bytes = uint64_t(n) * (n / 16 + 1) * 4;
        if (bytes > r.Remaining() || !r.Skip(uint32_t(bytes))) return fail("its last block does not fit");
    }
    return true;
}

namespace {
// The body with the map's flags, then the keys it names handed to the loader.
bool ReadMap(COB* c, StreamReader& reader, uint32_t key) {
    c->flags |= 0xA;
    c->TakeZone();  // the mode read next may drop it again
    if (!COB_ReadBody(c, reader, key)) return false;
    // Queued only after the whole body was read, so a damaged map starts no further loads. The
    // loader is given the addresses of this map's own fields to fill in.
    if (IsKey(c->meshKeyRead) && g_meshLoad)
        wor::QueueLoad(c->meshKeyRead, nullptr, &c->meshResource, g_meshLoad, "COB mesh");
    if (IsKey(c->tableKeyRead))
        wor::QueueLoad(c->tableKeyRead, nullptr, reinterpret_cast<void**>(&c->materials), COB_LoadMaterialTable,
                       "COB_MaterialTable");
    if (IsKey(c->secondKeyRead))
        wor::QueueLoad(c->secondKeyRead, nullptr, reinterpret_cast<void**>(&c->secondaryMaterials),
                       COB_LoadMaterialTable, "COB_SecondaryTable");
    return true;
}
}  // namespace

void* COB_Load(loa::LoadRequest* request) { return NAV_ReadComponent<COB>(request, &ReadMap); }
