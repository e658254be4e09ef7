/*
 * Answers which sectors a box, volume or point touches, and picks the visibility manager in use.
 * Z3D_SectorVisibility keeps the handed sectors sorted by number and tests bounding boxes only.
 * Z3D_VisibilityManager feeds the same hand-over to layer 0 of its cull as well, passes calls for
 * a numbered layer on to that layer, and falls back to the box tests while layer 0 has no shape
 * tree. A hand-over runs ClearSectors, then AddSector and AddPortal, then SectorsHandedOver, which
 * links and rebuilds the sectors and files again the visuals and occluders remembered in m_filed
 * and m_occluders.
 */
#include "render/visibility/VisibilityManager.h"

#include <algorithm>

#include "core/bv/BoundingVolume.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/device/RendererServices.h"
#include "render/materials/Visual.h"

namespace {

// The manager set from outside, not owned; null means the built-in one answers.
Z3D_VisibilityManager_Interface* g_manager = nullptr;

// Grows the box to take in the point. The centre is left stale, so BoundsOf works it out once
// after the last point.
void Extend(mth::Box& box, const mth::Vector3& p) {
    box.minimum = mth::MTH_Min(box.minimum, p);
    box.maximum = mth::MTH_Max(box.maximum, p);
}

// The axis-aligned box around a sector's volume.
mth::Box BoundsOf(const Z3D_SectorDesc& s) {
    // Starts from the empty box so that the first point extended sets both corners.
    mth::Box out = mth::Box::Empty();
    switch (s.boundingKind) {
        case 1:
            for (const float* c : s.corners) Extend(out, {c[0], c[1], c[2]});
            break;
        case 2: {
            // The box's corners placed by the matrix (row vectors, translation in row 3).
            const float* m = s.matrix;
            // The three low bits of i choose the maximum or minimum on x, y and z, so 0 to 7 visit
            // every corner: i = 5 (binary 101) takes maximum x, minimum y, maximum z. All eight
            // are needed, because after a rotation any of them can be the extreme on a world axis.
            for (int i = 0; i < 8; ++i) {
                const mth::Vector3 p{(i & 1) ? s.box.maximum.x : s.box.minimum.x,
                                     (i & 2) ? s.box.maximum.y : s.box.minimum.y,
                                     (i & 4) ? s.box.maximum.z : s.box.minimum.z};
                Extend(out, {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                             p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                             p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]});
            }
            break;
        }
        // Any other kind is taken as a box already aligned to the world axes, so its corners are
        // copied without the matrix.
        default:
            out.minimum = s.box.minimum;
            out.maximum = s.box.maximum;
            break;
    }
    out.centre = (out.minimum + out.maximum) * 0.5f;
    return out;
}

}  // namespace

// Relies on m_sectors and m_bounds running in step, entry i of one belonging to entry i of the
// other. The ids come out ascending because AddSector keeps the sectors sorted by number, and when
// more than capacity match, the highest numbers are the ones left out. A sector with mask 0 is
// never reported.
uint32_t Z3D_SectorVisibility::Overlapping(const mth::Box& box, uint8_t mask, uint16_t* ids,
                                           uint32_t capacity) const {
    uint32_t n = 0;
    for (size_t i = 0; i < m_sectors.size() && n < capacity; ++i)
        if ((m_sectors[i].mask & mask) && mth::BOX_Overlap(m_bounds[i], box)) ids[n++] = m_sectors[i].number;
    return n;
}

// Tests the axis-aligned box around the placed volume, not the volume itself, so a sector near a
// rotated or round volume can be listed though the two do not touch.
uint32_t Z3D_SectorVisibility::SectorsOfVolume(const BoundingVolume& volume, const mth::Transform& transform,
                                               uint8_t mask, uint16_t* ids, uint32_t capacity) {
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, transform);
    AABox placed;
    volume.TransformInto(placed, m);
    mth::Box box;
    placed.GetBox(box);
    return Overlapping(box, mask, ids, capacity);
}

// For a volume already in world space: its own box is tested with no matrix applied.
uint32_t Z3D_SectorVisibility::SectorsOfTransformedVolume(const BoundingVolume& volume, uint8_t mask, uint16_t* ids,
                                                          uint32_t capacity) {
    mth::Box box;
    volume.GetBox(box);
    return Overlapping(box, mask, ids, capacity);
}

uint32_t Z3D_SectorVisibility::SectorsOfPoint(const mth::Vector3& point, uint8_t mask, uint16_t* ids,
                                              uint32_t capacity) {
    // A point is a box of no size: minimum, maximum and centre are all the point.
    return Overlapping(mth::Box{point, point, point}, mask, ids, capacity);
}

// Sectors and bounds must be emptied together to stay in step. Portal ids start again from 1
// afterwards.
void Z3D_SectorVisibility::ClearSectors() {
    m_sectors.clear();
    m_bounds.clear();
    m_portals.clear();
}

void Z3D_SectorVisibility::AddSector(const Z3D_SectorDesc& sector) {
    // A sector handed again replaces its earlier hand-over.
    auto at = std::lower_bound(m_sectors.begin(), m_sectors.end(), sector.number,
                               [](const Z3D_SectorDesc& s, uint16_t n) { return s.number < n; });
    // The position is kept as an index because the insertion into m_sectors below invalidates the
    // iterator, while m_bounds still needs the same place. With sectors 2, 5 and 9 held, number 5
    // gives index 1 and is replaced; number 7 gives index 2 and goes in before 9.
    const size_t i = static_cast<size_t>(at - m_sectors.begin());
    if (at != m_sectors.end() && at->number == sector.number) {
        *at = sector;
        // The bounds are derived from the description, so they are worked out again whenever it is
        // replaced.
        m_bounds[i] = BoundsOf(sector);
        return;
    }
    m_sectors.insert(at, sector);
    m_bounds.insert(m_bounds.begin() + static_cast<std::ptrdiff_t>(i), BoundsOf(sector));
}

// Returns the count after the portal is added, so the first portal gets id 1 and its place in
// m_portals is the id less one.
uint32_t Z3D_SectorVisibility::AddPortal(uint16_t first, uint16_t second, const float quad[4][3]) {
    Portal p{first, second, {}};
    std::copy(&quad[0][0], &quad[0][0] + 12, &p.quad[0][0]);
    m_portals.push_back(p);
    return static_cast<uint32_t>(m_portals.size());
}

void Z3D_VisibilityManager_Interface::CullView(uint32_t, ThreeOpBase& set) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // Without a renderer the set begins with project id -1. The view number plays no part here.
    set.Begin(r ? r->projectId : -1, Z3D_ForwardLightingMode() ? 1 : 0);
}

// Saves the whole flag word, then keeps the bits in andMask and sets those in orMask; a bit
// cleared by the first and named in the second ends up set. With flags 0xF, a push of (0x3, 0x10)
// gives 0x13, and the matching pop brings back 0xF. Each push needs one pop, even a push that
// returned false.
bool Z3D_VisibilityManager_Interface::PushFlags(uint32_t andMask, uint32_t orMask) {
    if (flagDepth >= FlagStackSize) {
        // Counted so that PopFlags can pair the caller's pop with this push.
        ++refusedPushes;
        Z3D_Log("[Render] visibility flags pushed %u deep: the push of (%#x, %#x) is refused\n", flagDepth + 1,
                andMask, orMask);
        return false;
    }
    flagStack[flagDepth++] = flags;
    flags = (flags & andMask) | orMask;
    return true;
}

// Refused pushes are the innermost ones, since the stack stays full until they are popped, so
// their pops are used up first. After two refusals, two pops only lower the count and the third
// restores flags.
void Z3D_VisibilityManager_Interface::PopFlags() {
    // A refused push's pop must not undo the push beneath it.
    if (refusedPushes) {
        --refusedPushes;
        return;
    }
    // A pop with nothing pushed leaves the flags as they are.
    if (flagDepth == 0) return;
    flags = flagStack[--flagDepth];
}

com::ClassRecord* Z3D_VisibilityManager::ClassRecord() { return Z3D_ServiceClassRecord<Z3D_VisibilityManager>(); }

namespace {
// The published manager's slot; Find gives null while there is none, and Z3D_BuiltInVisibility
// then uses its fallback.
Z3D_RendererService<Z3D_VisibilityManager> g_published;
}

bool Z3D_PublishVisibilityManager() { return g_published.Publish(); }

void Z3D_ReleaseVisibilityManager() { g_published.Release(); }

// The fallback is made on first use and lives until the program ends. The answer changes when a
// manager is published or released, and sectors handed to one object are not carried over to the
// other, so callers should ask again rather than keep the reference across such a change.
Z3D_SectorVisibility& Z3D_BuiltInVisibility() {
    if (Z3D_VisibilityManager* published = g_published.Find()) return *published;
    static Z3D_SectorVisibility builtIn;
    return builtIn;
}

Z3D_VisibilityManager_Interface* Z3D_GetVisibilityManager() {
    return g_manager != nullptr ? g_manager : &Z3D_BuiltInVisibility();
}

// Null returns to the built-in manager. The object must outlive its time here, as only the pointer
// is kept.
void Z3D_SetVisibilityManager(Z3D_VisibilityManager_Interface* manager) { g_manager = manager; }

void Z3D_VisibilityManager::UnassignVisual(Z3D_Visual* visual) { AssignVisual(visual, nullptr, 0); }

// Replaces the visual's sector list; a null list or a count of 0 forgets it. The list is kept in
// m_filed because a reset of layer 0 drops its sectors and SectorsHandedOver must file the visual
// again. That pass reads the layer through the stored pointer, so a visual must be unassigned
// before it is destroyed.
void Z3D_VisibilityManager::AssignVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count) {
    if (visual == nullptr) return;
    if (sectors == nullptr) count = 0;
    if (count == 0)
        m_filed.erase(visual);
    else
        m_filed[visual].assign(sectors, sectors + count);
    // Brings the distance key up to date before the layer files the visual, since the cells are
    // ordered by that key.
    ResortVisual(visual);
    if (Z3D_VisibilityLayer* l = cull.Layer(visual->layer)) l->AssignVisual(visual, sectors, count);
}

// Refreshes both things that depend on the object: its place in the distance order, then its place
// in the sectors.
void Z3D_VisibilityManager::ObjectMoved(Z3D_Visual* visual) {
    if (visual == nullptr) return;
    // A new size metric comes this way too.
    ResortVisual(visual);
    MoveVisual(visual);
}

void Z3D_VisibilityManager::MoveVisual(Z3D_Visual* visual) {
    // A visual without membership is filed in no sector, so there is nothing to move.
    if (visual == nullptr || visual->membership == nullptr) return;
    if (Z3D_VisibilityLayer* l = cull.Layer(visual->layer)) l->MoveVisual(visual);
}

uint32_t Z3D_VisibilityManager::EyeSectors(uint16_t out[MaxEyeSectors]) const {
    // Capped at MaxEyeSectors, the room the caller's array must have.
    const uint32_t n = std::min(cull.eyeSectorCount, MaxEyeSectors);
    std::copy(cull.eyeSectors, cull.eyeSectors + n, out);
    return n;
}

// A number for which the cull has no layer does nothing, here and in the calls below that pass
// through to a layer; those with a result then give null, false, 0 or, for CreatePortal, all ones.
// The records in m_filed and m_occluders survive the reset, but only SectorsHandedOver files them
// again, and only for layer 0.
void Z3D_VisibilityManager::ResetLayer(uint32_t layer, uint32_t sectorCount) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->Reset(sectorCount);
}

Z3D_Sector* Z3D_VisibilityManager::CreateSimpleSector(uint32_t layer, uint32_t index) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l ? l->CreateSimpleSector(index) : nullptr;
}

Z3D_Sector* Z3D_VisibilityManager::CreateGridSector(uint32_t layer, uint32_t index, const Z3D_GridSectorDesc& d) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l ? l->CreateGridSector(index, d.cellSizeX, d.cellSizeY, d.snap) : nullptr;
}

Z3D_Sector* Z3D_VisibilityManager::CreateTreeSector(uint32_t layer, uint32_t index, const Z3D_TreeSectorDesc& d) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l ? l->CreateTreeSector(index, d.minLeafSize) : nullptr;
}

void Z3D_VisibilityManager::LinkSectors(uint32_t layer, uint32_t index, const uint32_t* entries, uint32_t count) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->LinkSectors(index, entries, count);
}

void Z3D_VisibilityManager::SetSectorPriority(uint32_t layer, uint32_t index, uint8_t value) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetSectorPriority(index, value);
}

void Z3D_VisibilityManager::SetSectorOcclusion(uint32_t layer, uint32_t index, uint8_t value) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetSectorOcclusion(index, value);
}

void Z3D_VisibilityManager::SetSectorFlags(uint32_t layer, uint32_t index, uint8_t noShapeTree, uint8_t noLinkTest) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetSectorFlags(index, noShapeTree, noLinkTest);
}

void Z3D_VisibilityManager::RemoveSector(uint32_t layer, uint32_t index) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->RemoveSector(index);
}

void Z3D_VisibilityManager::SetSectorOOBox(uint32_t layer, uint32_t index, const mth::Matrix4& m, const float a[3],
                                           const float b[3]) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetSectorOOBox(index, m, a, b);
}

void Z3D_VisibilityManager::SetSectorAABox(uint32_t layer, uint32_t index, const float a[3], const float b[3]) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetSectorAABox(index, a, b);
}

void Z3D_VisibilityManager::SetSectorConvex(uint32_t layer, uint32_t index, uint32_t pointCount,
                                            const float* points) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetSectorConvex(index, pointCount, points);
}

// False with no layer, and out is then left untouched.
bool Z3D_VisibilityManager::GetGridInfo(uint32_t layer, uint32_t index, uint32_t out[8]) const {
    const Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l && l->GetGridInfo(index, out);
}

bool Z3D_VisibilityManager::GetTreeInfo(uint32_t layer, uint32_t index, Z3D_TreeSectorInfo& out) const {
    const Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l && l->GetTreeInfo(index, out);
}

void Z3D_VisibilityManager::RebuildLayer(uint32_t layer) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->Rebuild();
}

void Z3D_VisibilityManager::AddAlwaysVisible(Z3D_Visual* visual) {
    if (visual == nullptr) return;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // Frame 0 stands in when there is no renderer to count frames.
    if (Z3D_VisibilityLayer* l = cull.Layer(visual->layer)) l->AddAlwaysVisible(visual, r ? r->frameCounter : 0);
}

void Z3D_VisibilityManager::RemoveAlwaysVisible(Z3D_Visual* visual) {
    if (visual == nullptr) return;
    if (Z3D_VisibilityLayer* l = cull.Layer(visual->layer)) l->RemoveAlwaysVisible(visual);
}

void Z3D_VisibilityManager::CollectLayerVisuals(uint32_t layer, ThreeOpBase& collector) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->CollectVisuals(collector);
}

uint32_t Z3D_VisibilityManager::CreatePortal(uint32_t layer, const Z3D_PortalDesc& desc) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    const int32_t i = l ? l->CreatePortal(desc) : -1;
    // The mask keeps a valid index at or below 0xFFFF, so it can't be mistaken for the failure
    // value 0xFFFFFFFF.
    return i < 0 ? 0xFFFFFFFFu : uint32_t(i) & 0xFFFFu;
}

void Z3D_VisibilityManager::SetPortalOpen(uint32_t layer, uint32_t portal, uint8_t value) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->SetPortalOpen(portal, value);
}

void Z3D_VisibilityManager::UpdatePortal(uint32_t layer, uint32_t portal, const Z3D_PortalDesc& desc) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->UpdatePortal(portal, desc);
}

Z3D_Occluder* Z3D_VisibilityManager::CreateOccluder(uint32_t layer, const Z3D_OccluderDesc& desc,
                                                    Z3D_Occluder** handle) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l ? l->CreateOccluder(desc, handle) : nullptr;
}

void Z3D_VisibilityManager::DestroyOccluder(uint32_t layer, Z3D_Occluder* occluder) {
    if (Z3D_VisibilityLayer* l = cull.Layer(layer)) l->DestroyOccluder(occluder);
}

// Builds the occluder from a remembered record; the description only points into the record's
// arrays. It leaves m_occluders alone, which lets SectorsHandedOver call it while walking that
// map.
Z3D_Occluder* Z3D_VisibilityManager::FileOccluder(Z3D_Occluder** handle, const FiledOccluder& record) {
    Z3D_OccluderDesc d;
    d.points = record.points.data();
    // Three floats make a point: 12 floats give 4 points.
    d.pointCount = static_cast<uint16_t>(record.points.size() / 3);
    d.sectors = record.sectors.data();
    d.sectorCount = static_cast<uint16_t>(record.sectors.size());
    return CreateOccluder(record.layer, d, handle);
}

// The address of the caller's variable is the key of the record, so the variable must stay in
// place until RemoveOccluder. It must hold null or an earlier occluder on entry, because
// RemoveOccluder reads it first. Points and sectors are copied, so the caller's arrays need not
// outlive the call.
Z3D_Occluder* Z3D_VisibilityManager::AddOccluder(uint32_t layer, const Z3D_OccluderDesc& desc,
                                                 Z3D_Occluder** handle) {
    if (handle == nullptr) return nullptr;
    RemoveOccluder(layer, handle);
    FiledOccluder record;
    record.layer = layer;
    if (desc.points) record.points.assign(desc.points, desc.points + 3 * size_t(desc.pointCount));
    if (desc.sectors) record.sectors.assign(desc.sectors, desc.sectors + desc.sectorCount);
    Z3D_Occluder* o = FileOccluder(handle, record);
    if (o == nullptr) return nullptr;
    // Remembered only once it was made, so a failed occluder is not tried again at the next
    // hand-over.
    m_occluders[handle] = std::move(record);
    return o;
}

void Z3D_VisibilityManager::RemoveOccluder(uint32_t layer, Z3D_Occluder** handle) {
    if (handle == nullptr) return;
    auto at = m_occluders.find(handle);
    // The layer on record wins over the argument, so an occluder added again under another layer
    // number is still taken out of the layer that holds it.
    const uint32_t filedIn = at != m_occluders.end() ? at->second.layer : layer;
    // The variable may already be null after a layer reset; the record is erased even so, or the
    // next hand-over would bring the occluder back.
    if (*handle) DestroyOccluder(filedIn, *handle);
    *handle = nullptr;
    if (at != m_occluders.end()) m_occluders.erase(at);
}

// Turns the view distance into the sort key. For floats above zero, the order of the bit patterns
// is the order of the values: 1.0 is 0x3F800000 and 3.0 is 0x40400000. But -2.5 is 0xC0200000,
// above both, so it becomes 0, as does NaN, which fails the comparison.
void Z3D_VisibilityManager::ResortVisual(Z3D_Visual* visual) {
    if (visual == nullptr) return;
    // The cells compare keys as unsigned words: a negative or NaN distance
    // would sort above every other.
    const float key = visual->viewDistance > 0.0f ? visual->viewDistance : 0.0f;
    // An unchanged key keeps its place, which spares the layer a search and a move.
    if (visual->distanceKey == key) return;
    visual->distanceKey = key;
    // The key is stored before this test so that a visual not filed yet enters its cells with the
    // right one.
    if (visual->membership == nullptr) return;
    if (Z3D_VisibilityLayer* l = cull.Layer(visual->layer)) l->ResortVisual(visual);
}

void Z3D_VisibilityManager::ClearSectors() {
    Z3D_SectorVisibility::ClearSectors();
    // Makes the slots that AddSector fills by sector number. Visuals and occluders of layer 0 stay
    // out of it until SectorsHandedOver.
    if (Z3D_VisibilityLayer* l = cull.Layer(0)) l->Reset(HandedSectorSlots);
}

// The base keeps its copy whatever the layer does: the box tests and the linking pass in
// SectorsHandedOver both read it. A number of 0, or one past the layer's slots, is therefore known
// to the box tests but gets no sector in the layer.
void Z3D_VisibilityManager::AddSector(const Z3D_SectorDesc& s) {
    Z3D_SectorVisibility::AddSector(s);
    Z3D_VisibilityLayer* l = cull.Layer(0);
    // Slot 0 is the layer's default sector.
    if (l == nullptr || s.number == 0 || s.number >= l->SectorCount()) return;
    if (l->CreateSimpleSector(s.number) == nullptr) return;
    const float lo[3] = {s.box.minimum.x, s.box.minimum.y, s.box.minimum.z};
    const float hi[3] = {s.box.maximum.x, s.box.maximum.y, s.box.maximum.z};
    // The kinds must be read as in BoundsOf, or the layer and the box tests would disagree about
    // where the sector is.
    switch (s.boundingKind) {
        case 1: l->SetSectorConvex(s.number, 8, &s.corners[0][0]); break;
        case 2: {
            mth::Matrix4 m;
            // Row by row, 4 floats each: element 13 lands in row 3, column 1, the y translation.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m.m[r][c] = s.matrix[r * 4 + c];
            // The corners stay in the matrix's own space; the layer applies the matrix.
            l->SetSectorOOBox(s.number, m, lo, hi);
            break;
        }
        default: l->SetSectorAABox(s.number, lo, hi); break;
    }
    // The eye lookup asks with every bit; a sector without a bit still wins
    // over none.
    l->SetSectorPriority(s.number, s.mask != 0 ? s.mask : 1);
    // The world's flag 0x20 asks for the sector's occluders to hide its visuals.
    l->SetSectorOcclusion(s.number, (s.flags & HandedOcclusionFlag) ? 1 : 0);
}

// The id returned is the base's running number, starting at 1. It is not the layer's portal index
// that SetPortalOpen and UpdatePortal take.
uint32_t Z3D_VisibilityManager::AddPortal(uint16_t first, uint16_t second, const float quad[4][3]) {
    const uint32_t id = Z3D_SectorVisibility::AddPortal(first, second, quad);
    if (Z3D_VisibilityLayer* l = cull.Layer(0)) {
        // The description's open field keeps its default of 1, so a handed portal starts open.
        Z3D_PortalDesc d;
        d.pointCount = 4;
        d.points = &quad[0][0];
        d.front = first;
        d.back = second;
        l->CreatePortal(d);
    }
    return id;
}

// Ends a hand-over, and must come after the last AddSector, since making a sector in a slot drops
// the links that slot had. Visuals and occluders come last, into the rebuilt layer. An occluder
// whose variable is not null was made since the reset and is left as it is.
void Z3D_VisibilityManager::SectorsHandedOver() {
    Z3D_VisibilityLayer* l = cull.Layer(0);
    if (l == nullptr) return;
    // The sectors each sector sees are traversed after it.
    for (const Z3D_SectorDesc& s : Sectors()) {
        uint32_t entries[Z3D_MaxSectorList];
        // Cut to the size of the local array; further visible sectors get no link.
        const uint32_t n = std::min(s.visibleCount, Z3D_MaxSectorList);
        std::copy(s.visible, s.visible + n, entries);
        l->LinkSectors(s.number, entries, n);
    }
    l->Rebuild();
    // Goes straight to the layer, not through the manager's AssignVisual, which would write to the
    // map being walked.
    for (auto& [visual, sectors] : m_filed)
        if (visual->layer == 0) l->AssignVisual(visual, sectors.data(), static_cast<uint32_t>(sectors.size()));
    // The reset took layer 0's occluders with it (their handles cleared).
    for (auto& [handle, record] : m_occluders)
        if (record.layer == 0 && *handle == nullptr) FileOccluder(handle, record);
}

uint32_t Z3D_VisibilityManager::QuerySectorsInVolume(uint32_t layer, uint32_t mask, const mth::Matrix4& m,
                                                     const BoundingVolume& volume, uint32_t max, uint16_t* out) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l ? l->QuerySectorsInVolume(mask, m, volume, max, out) : 0;
}

uint32_t Z3D_VisibilityManager::QuerySectorsAtPoint(uint32_t layer, uint32_t mask, const mth::Vector3& point,
                                                    uint32_t max, uint16_t* out) {
    Z3D_VisibilityLayer* l = cull.Layer(layer);
    return l ? l->QuerySectorsAtPoint(mask, point, max, out) : 0;
}

namespace {
// The layer answers in walk order; the kernel's callers keep ascending lists.
uint32_t Ascending(uint16_t* ids, uint32_t n) {
    // Sorts only the n ids written. The layer has already stopped at the capacity by then, so a
    // full list need not hold the lowest numbers, as one from Overlapping would.
    std::sort(ids, ids + n);
    return n;
}
}  // namespace

// The layer tests the sectors' shapes and lets priority decide among those the volume lies inside,
// so it can list fewer sectors than the box test does for the same volume.
uint32_t Z3D_VisibilityManager::SectorsOfVolume(const BoundingVolume& volume, const mth::Transform& transform,
                                                uint8_t mask, uint16_t* ids, uint32_t capacity) {
    const Z3D_VisibilityLayer* l = cull.Layer(0);
    if (!l || !l->ShapeTree() || !ids)
        return Z3D_SectorVisibility::SectorsOfVolume(volume, transform, mask, ids, capacity);
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, transform);
    return Ascending(ids, QuerySectorsInVolume(0, mask, m, volume, capacity, ids));
}

uint32_t Z3D_VisibilityManager::SectorsOfTransformedVolume(const BoundingVolume& volume, uint8_t mask, uint16_t* ids,
                                                           uint32_t capacity) {
    const Z3D_VisibilityLayer* l = cull.Layer(0);
    if (!l || !l->ShapeTree() || !ids)
        return Z3D_SectorVisibility::SectorsOfTransformedVolume(volume, mask, ids, capacity);
    // The volume is already in world space, so the identity matrix carries it unchanged.
    return Ascending(ids, QuerySectorsInVolume(0, mask, mth::Matrix4::Identity(), volume, capacity, ids));
}

uint32_t Z3D_VisibilityManager::SectorsOfPoint(const mth::Vector3& point, uint8_t mask, uint16_t* ids,
                                               uint32_t capacity) {
    const Z3D_VisibilityLayer* l = cull.Layer(0);
    if (!l || !l->ShapeTree() || !ids) return Z3D_SectorVisibility::SectorsOfPoint(point, mask, ids, capacity);
    // The 8-bit mask widens to 32 bits with the upper bits zero.
    return Ascending(ids, QuerySectorsAtPoint(0, mask, point, capacity, ids));
}
