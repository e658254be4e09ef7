/*
 * Finds what one view can see and fills a visual set with it. CullView builds the frustums, lets
 * FindStartSectors walk the sectors from the eye or publish them all, and then tests the visuals
 * of each published cell. Sectors report back through the two callbacks in shared, which append
 * cells to m_cells and attach occluder planes to them. The frame stamp ties a pass together: it is
 * advanced before cells are published and marks visuals already accepted. Clip slot 1 belongs to
 * the main camera and slot 0 to the secondary one.
 */
#include "render/visibility/ViewCull.h"

#include <algorithm>
#include <new>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/LightingPreset.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"
#include "render/visibility/Occluder.h"
#include "render/visuals/RenderList.h"

namespace {

// The largest value of n . p + d over the box's corners.
float FarthestCorner(const Z3D_Plane& p, const mth::Vector3& lo, const mth::Vector3& hi) {
    // Each axis takes the corner coordinate that raises the sum. For plane (1, -1, 0, -5) and a
    // box from (0, 0, 0) to (10, 4, 2), it picks x = 10 and y = 0 and gives 5; NearestCorner picks
    // x = 0 and y = 4 and gives -9.
    return p.x * (p.x > 0 ? hi.x : lo.x) + p.y * (p.y > 0 ? hi.y : lo.y) + p.z * (p.z > 0 ? hi.z : lo.z) + p.d;
}
// The smallest value over the corners: above 0, the whole box is on the plane's outer side.
float NearestCorner(const Z3D_Plane& p, const mth::Vector3& lo, const mth::Vector3& hi) {
    return p.x * (p.x > 0 ? lo.x : hi.x) + p.y * (p.y > 0 ? lo.y : hi.y) + p.z * (p.z > 0 ? lo.z : hi.z) + p.d;
}

// Plain functions stand in for the member calls; user is the Z3D_ViewCull that its constructor
// stored in publishUser.
void Publish(void* user, Z3D_SectorCell& cell, const Z3D_ClipVolume* clip) {
    static_cast<Z3D_ViewCull*>(user)->PublishCell(cell, clip);
}

void Attach(void* user, uint32_t viewIndex, const Z3D_OccluderPlaneSet* sets, uint32_t count) {
    static_cast<Z3D_ViewCull*>(user)->AttachPlanes(viewIndex, sets, count);
}

// The lines of a visual the visual test reads: its words up to the view
// mask and visibility bits.
void PrefetchVisual(const Z3D_Visual* v) {
    const char* p = reinterpret_cast<const char*>(v);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    // This is the address of the field's last byte, so the line holding its end is fetched.
    __builtin_prefetch(reinterpret_cast<const char*>(&v->viewportVisibility + 1) - 1);
}

// A pooled box volume, the common one, may straddle two lines.
void PrefetchVolume(const Z3D_Visual* v) {
    const char* p = reinterpret_cast<const char*>(v->boundingVolume);
    if (!p) return;
    __builtin_prefetch(p);
    // Fetching the last byte too covers a box that crosses into a second line. Another kind of
    // volume may be larger and is then fetched only in part.
    __builtin_prefetch(p + sizeof(AABox) - 1);
}

// Inlined into the visual loop; of the frustum it reads the back plane.
inline bool BoxVisible(const mth::Vector3& lo, const mth::Vector3& hi, const Z3D_ClipVolume& clip, float limit,
                       const Z3D_Plane& back, const Z3D_OccluderPlaneSet* sets, uint32_t setCount) {
    // One plane with the whole box outside is enough to reject. A box outside the volume but not
    // wholly beyond a single plane still passes, which errs towards visible.
    for (uint32_t i = 0; i < clip.planeCount; ++i)
        if (NearestCorner(clip.planes[i], lo, hi) > 0.0f) return false;
    // Wholly inside what an occluder hides: behind its wall, between its
    // sides and under its top.
    for (uint32_t k = 0; k < setCount; ++k) {
        const Z3D_OccluderPlaneSet& set = sets[k];
        // Sets without planes must be skipped: hidden starts true, and with no plane to disprove
        // it the box would count as hidden.
        if (!set.enabled || set.planeCount == 0 || !set.planes) continue;
        bool hidden = true;
        // Even the farthest corner must be on the negative side of all planes in the set; the loop
        // ends at the first plane that fails.
        for (uint32_t i = 0; i < set.planeCount && hidden; ++i) hidden = FarthestCorner(set.planes[i], lo, hi) < 0.0f;
        if (hidden) return false;
    }
    // Ahead of the eye: the back plane's distance, negated.
    return -FarthestCorner(back, lo, hi) <= limit;
}

}  // namespace

bool Z3D_BoxVisible(const mth::Vector3& lo, const mth::Vector3& hi, const Z3D_ClipVolume& clip, float limit,
                    const Z3D_Frustum& f, const Z3D_OccluderPlaneSet* sets, uint32_t setCount) {
    return BoxVisible(lo, hi, clip, limit, f.back, sets, setCount);
}

// Each view has three bits and the visible one is the third: bit 2 for view 0, 5 for view 1, 11
// for view 3. TestCellVisuals writes the same bit.
bool Z3D_ViewCull::VisibleIn(const Z3D_Visual& v, uint32_t view) { return (v.viewportVisibility >> (view * 3 + 2)) & 1; }

Z3D_ViewCull::Z3D_ViewCull() {
    // The slots start without planes and with one tested plane, using point and plane arrays owned
    // by this object.
    for (uint32_t i = 0; i < 2; ++i) m_clip[i] = {0, 1, 0, m_points[i], m_planes[i]};
    shared.publish = &Publish;
    shared.attachPlanes = &Attach;
    // shared now holds this object's address, and the clip slots point into its own arrays, so the
    // object must stay where it was made.
    shared.publishUser = this;
    AddLayer();
}

Z3D_ViewCull::~Z3D_ViewCull() {
    for (Z3D_VisibilityLayer* l : m_layers) delete l;
}

// Returns the new layer's index, or -1 when memory runs out; a layer that could not be listed is
// deleted at once.
int32_t Z3D_ViewCull::AddLayer() {
    auto* l = new (std::nothrow) Z3D_VisibilityLayer(shared);
    if (!l) return -1;
    if (!m_layers.Push(l)) {
        delete l;
        return -1;
    }
    return int32_t(m_layers.Count() - 1);
}

// Returns the cell's position in this view's list, or CellsFull when the limit is reached or the
// list cannot grow. The cell and clip are kept by pointer, so both must outlive the cull.
uint32_t Z3D_ViewCull::PublishCell(Z3D_SectorCell& cell, const Z3D_ClipVolume* clip) {
    if (m_cells.Count() >= MaxVisibleCells || !m_cells.Push({&cell, clip, nullptr, 0})) return CellsFull;
    // The stamp and index on the cell record that it is in this view's list and where, which is
    // the index AttachPlanes takes.
    cell.viewStamp = shared.frameStamp;
    cell.viewIndex = uint16_t(m_cells.Count() - 1);
    return m_cells.Count() - 1;
}

void Z3D_ViewCull::AttachPlanes(uint32_t viewIndex, const Z3D_OccluderPlaneSet* sets, uint32_t count) {
    if (viewIndex >= m_cells.Count()) return;
    // The sets are not copied, so they must stay alive until the visuals have been tested.
    m_cells[viewIndex].planeSets = sets;
    m_cells[viewIndex].planeSetCount = count;
}

// Copies the frustum and points shared at the copy, so traversal and visual tests use the same
// one. Both cull distances are written together; the eye position is left to the caller.
void Z3D_ViewCull::MakeCurrent(const Z3D_Frustum& f, const Z3D_ClipVolume* clip, float farLimit) {
    currentFrustum = f;
    currentClip = clip;
    cullDistance = Z3D_CullDistance(f, farLimit);
    shared.frustum = &currentFrustum;
    shared.cullDistance = cullDistance;
}

void Z3D_ViewCull::FindStartSectors(Z3D_VisibilityLayer& layer, float farLimit) {
    if (!(cullFlags & SectorTraversal)) {
        PublishAllSectors(layer, farLimit);
        return;
    }
    const bool secondEye = cullFlags & SecondaryEye;
    // Traversal starts with the eye's camera. The one used for culling is made current again
    // further down.
    MakeCurrent(secondEye ? secondaryFrustum : mainFrustum, &m_clip[secondEye ? 0 : 1], farLimit);
    shared.eye = secondEye ? secondaryCamera.Translation() : mainFrustum.camera.Translation();
    eyeSectorCount = layer.QuerySectorsAtPoint(255, shared.eye, 10, eyeSectors);
    const bool nearEye = eyeSectorCount == 0;
    // An eye on a sector's face, or just outside it, starts where a small
    // ball around it reaches.
    if (nearEye) {
        const Sphere ball(shared.eye, 0.1f);
        eyeSectorCount = layer.QuerySectorsInVolume(255, mth::Matrix4::Identity(), ball, 10, eyeSectors);
    }
    // Without a sector around the eye every cell is published.
    if (eyeSectorCount == 0) {
        PublishAllSectors(layer, farLimit);
        return;
    } else if (!nearEye) {
        // An eye on the border of a sector above its own starts there too.
        uint16_t near[10];
        const Sphere ball(shared.eye, 0.05f);
        const uint32_t n = layer.QuerySectorsInVolume(255, mth::Matrix4::Identity(), ball, 10, near);
        const Z3D_Sector* first = layer.Sector(eyeSectors[0]);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n && first; ++i)
            if (const Z3D_Sector* s = layer.Sector(near[i]); s && s->priority > first->priority) near[kept++] = near[i];
        // With nothing of higher priority near, the sectors found at the eye point stay.
        if (kept) {
            std::copy(near, near + kept, eyeSectors);
            eyeSectorCount = kept;
        }
    }
    const Z3D_ClipVolume* start = currentClip;
    // The stamp must change before the walk, or marks from the previous pass would still look
    // current.
    Z3D_AdvanceStamp(shared.frameStamp);
    for (uint32_t i = 0; i < eyeSectorCount && i < MaxStartSectors; ++i)
        if (Z3D_Sector* s = layer.Sector(eyeSectors[i])) s->Traverse(start, true);
    const bool secondFrustum = cullFlags & SecondaryFrustum;
    MakeCurrent(secondFrustum ? secondaryFrustum : mainFrustum, &m_clip[secondFrustum ? 0 : 1], farLimit);
    // The eye came from one camera, the cull uses the other: the cells keep
    // the current volume.
    if (secondEye != secondFrustum)
        for (VisibleCell& c : m_cells) c = {c.cell, currentClip, nullptr, 0};
    // The default sector comes last, with the cull's own frustum and clip volume current.
    if (Z3D_Sector* d = layer.DefaultSector()) d->Traverse(currentClip, false);
}

// Reads the renderer's view and projection, so those must be set first. The main frustum and clip
// slot 1 are always rebuilt.
void Z3D_ViewCull::ComputeFrustums(float farLimit) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_BuildFrustum(r->view, r->projection, farLimit, mainFrustum);
    Z3D_BuildClipVolume(mainFrustum, overrideClip, m_clip[1]);
    mth::MTH_Matrix4Mul(shared.viewProjection, r->view, r->projection);
    Z3D_SetupOcclusionCamera(shared, mainFrustum.camera, r->projection);
    // Slot 0 is rebuilt only when a flag asks for the secondary camera; otherwise it keeps its
    // earlier contents. The secondary view is the inverse of that camera and shares the main
    // projection.
    if (cullFlags & (SecondaryEye | SecondaryFrustum)) {
        Z3D_BuildFrustum(mth::MTH_Matrix4InvertOrtho(secondaryCamera), r->projection, farLimit, secondaryFrustum);
        Z3D_BuildClipVolume(secondaryFrustum, overrideClip, m_clip[0]);
    }
}

// The fallback without traversal: every sector publishes its cells with the main clip volume.
void Z3D_ViewCull::PublishAllSectors(Z3D_VisibilityLayer& layer, float farLimit) {
    Z3D_AdvanceStamp(shared.frameStamp);
    eyeSectorCount = 0;
    for (uint32_t i = 0; i < layer.SectorCount(); ++i)
        if (Z3D_Sector* s = layer.Sector(i)) s->PublishAllCells(&m_clip[1]);
    // A failed search may have left the secondary frustum current, so the main one is set again
    // before visuals are tested.
    MakeCurrent(mainFrustum, &m_clip[1], farLimit);
}

// Runs one view from start to end. The set is begun before the layer is looked up, so a missing
// layer leaves a begun set with nothing added.
void Z3D_ViewCull::CullView(uint32_t layerIndex, ThreeOpBase& set) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r) return;
    r->PrepareCull();
    set.Begin(r->projectId, Z3D_ForwardLightingMode() ? 1 : 0);
    Z3D_VisibilityLayer* layer = Layer(layerIndex);
    if (!layer) return;
    const float farLimit = r->screenFit.viewport.camera.farDistance;
    // The old entries may hold clip volumes from scratch memory, so the list is emptied before the
    // scratch area is reset.
    m_cells.Clear();
    shared.occluderFusion = r->Option(Z3D_Renderer::OptionOccluderFusion) != 0;
    const bool keep = cullFlags & KeepState;
    const Z3D_Frustum savedFrustum = currentFrustum;
    const float savedDistance = cullDistance;
    const Z3D_ClipVolume* savedClip = currentClip;
    // Clip volumes A and B are rebuilt by the cull: a kept one is copied.
    Z3D_ClipVolume savedContents;
    Z3D_Plane savedPlanes[Z3D_ClipVolume::Capacity];
    mth::Vector3 savedPoints[Z3D_ClipVolume::Capacity];
    if (keep && savedClip) {
        savedContents = *savedClip;
        // The counts are capped to the size of the local arrays they are copied into.
        savedContents.planeCount = std::min<uint8_t>(savedClip->planeCount, Z3D_ClipVolume::Capacity);
        savedContents.pointCount = std::min<uint8_t>(savedClip->pointCount, Z3D_ClipVolume::Capacity);
        std::copy(savedClip->planes, savedClip->planes + savedContents.planeCount, savedPlanes);
        std::copy(savedClip->points, savedClip->points + savedContents.pointCount, savedPoints);
    }
    // This ends the life of the previous cull's scratch volumes and must come before new ones are
    // made.
    shared.ResetScratch();
    ComputeFrustums(farLimit);
    FindStartSectors(*layer, farLimit);
    // At three bits a view, the highest view allowed uses bit 11 of the 16-bit visibility word.
    const uint32_t view = std::min<uint32_t>(r->viewIndex, 3);
    const uint32_t viewMask = r->screenFit.viewport.rect.tag;
    if (cullFlags & NoVisualTest) {
        for (const VisibleCell& c : m_cells) c.cell->CollectVisuals(shared.frameStamp, set);
    } else {
        // Cells are short lists: the next cells' lists and first visuals
        // are fetched while this one is tested.
        const uint32_t cells = m_cells.Count();
        for (uint32_t k = 0; k < cells; ++k) {
            if (k + 2 < cells) __builtin_prefetch(m_cells[k + 2].cell->visuals.Data());
            if (k + 1 < cells) {
                const DynArray<Z3D_Visual*>& next = m_cells[k + 1].cell->visuals;
                // The first two visuals of the next cell are fetched here; TestCellVisuals goes on
                // from the third.
                for (uint32_t i = 0; i < std::min<uint32_t>(next.Count(), 2); ++i) PrefetchVisual(next[i]);
                if (next.Count() > 2) __builtin_prefetch(&next[next.Count() - 1]->distanceKey);
            }
            TestCellVisuals(m_cells[k], set, view, viewMask);
        }
    }
    // Puts the earlier state back, so that this cull leaves the current frustum, distance and clip
    // as it found them. shared.frustum still points at currentFrustum and sees the restored one.
    if (keep) {
        currentFrustum = savedFrustum;
        cullDistance = shared.cullDistance = savedDistance;
        currentClip = savedClip;
        for (Z3D_ClipVolume& c : m_clip) {
            // Only the slot the saved pointer names gets its contents back; the other keeps what
            // this cull built.
            if (&c != savedClip) continue;
            c.planeCount = savedContents.planeCount;
            c.testedCount = savedContents.testedCount;
            c.pointCount = savedContents.pointCount;
            std::copy(savedPlanes, savedPlanes + c.planeCount, c.planes);
            std::copy(savedPoints, savedPoints + c.pointCount, c.points);
        }
    }
}

void Z3D_ViewCull::TestCellVisuals(const VisibleCell& entry, ThreeOpBase& set, uint32_t view,
                                   uint32_t viewMask) {
    const float s = Z3D_GetRenderer()->CurrentLightingPreset().distanceScale * 0.01f;
    Z3D_Visual* const* first = nullptr;
    // A smaller scale asks for a higher key: a threshold of 10 gives 10 at s = 1 and 20 at s =
    // 0.5. A scale of 0 or less asks for key 0, which also avoids the division.
    const uint32_t n = entry.cell->GetVisualsFromKey(s > 0.0f ? keyThreshold / s : 0.0f, &first);
    const uint16_t visibleBit = uint16_t(1u << (view * 3 + 2));
    // A cell published without a volume of its own is tested against the current one.
    const Z3D_ClipVolume* clip = entry.clip ? entry.clip : currentClip;
    // Warms up what the loop's own look-ahead misses: that starts with visual 4 and volume 2.
    for (uint32_t i = 2; i < std::min<uint32_t>(n, 4); ++i) PrefetchVisual(first[i]);
    for (uint32_t i = 0; i < std::min<uint32_t>(n, 2); ++i) PrefetchVolume(first[i]);
    for (uint32_t i = 0; i < n; ++i) {
        Z3D_Visual* v = first[i];
        // The visual four ahead, and the volume of the one two ahead, whose
        // pointer an earlier round's prefetch has brought in.
        if (i + 4 < n) PrefetchVisual(first[i + 4]);
        if (i + 2 < n) PrefetchVolume(first[i + 2]);
        // Seen already through another cell of this view: it stays seen.
        if (v->visitStamp == shared.frameStamp) continue;
        // A visual of the wrong kind or view loses its visible bit for this view, so VisibleIn
        // will not report an older result.
        if (!(v->flags & (set.kind | 0x1000000u)) || !(v->viewMask & viewMask)) {
            v->viewportVisibility &= uint16_t(~visibleBit);
            continue;
        }
        // The exemption (a line of its own) is read only for a failing mask.
        const uint32_t mask = v->RenderMask();
        // All required bits and no excluded bit must be set. With required 0x3 and excluded 0x4, a
        // mask of 0x3 passes, while 0x1 and 0x7 need the exemption.
        if (((mask & requiredMask) != requiredMask || (mask & excludedMask)) && !v->maskExempt) continue;
        float limit = cullDistance;
        // The visual's own distance can only shorten the limit. At s = 0.5 and a cull distance of
        // 150, a view distance of 200 gives 100 and one of 400 gives 150.
        if (cullFlags & KeyScaledDistance) limit = std::min(v->viewDistance * s, cullDistance);
        mth::Vector3 lo, hi;
        // A visual without a volume is tested as a single point at its position.
        if (v->boundingVolume)
            BV_WorldMinMax(*v->boundingVolume, v->worldMatrix, lo, hi);
        else
            lo = hi = v->worldMatrix.Translation();
        if (!clip || !BoxVisible(lo, hi, *clip, limit, currentFrustum.back, entry.planeSets, entry.planeSetCount))
            continue;
        // Only an accepted visual is stamped. One rejected here can still be found through another
        // cell with a different clip volume or other occluder planes.
        v->visitStamp = shared.frameStamp;
        v->viewportVisibility |= visibleBit;
        set.AddVisual(v);
    }
}
