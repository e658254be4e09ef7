/*
 * Runs sector-wide operations over the cells that a derived sector supplies through AllCell, and
 * traverses those cells for a view. Traverse flattens the clip volume to a convex polygon on the
 * ground, and ForViewCells turns that polygon into cells. Each cell is then tested by its box and
 * published with the volume left for it. Portals met in visible cells are collected and passed
 * once the cells are done, and the plain links come last. The stamps, the frustum and the publish
 * callback live in the layer's shared state, so a sector without a layer traverses nothing.
 */
#include "render/visibility/CellSector.h"

#include <algorithm>
#include <vector>

#include "core/math/Polygon.h"
#include "render/materials/Visual.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/SectorTraversal.h"

void Z3D_CellSector::SortVisuals() {
    ForAll([](Z3D_SectorCell& c) {
        // Descending by distanceKey, the largest first. The sort is stable, so visuals with equal
        // keys keep their order from one sort to the next.
        std::stable_sort(c.visuals.begin(), c.visuals.end(),
                         [](const Z3D_Visual* a, const Z3D_Visual* b) { return a->distanceKey > b->distanceKey; });
    });
}

void Z3D_CellSector::UnregisterAllVisuals() {
    // Each assignment takes the visual out of every cell; one that cannot
    // leave would hold the loop, so the count must fall.
    ForAll([&](Z3D_SectorCell& c) {
        while (!c.visuals.Empty()) {
            const uint32_t before = c.visuals.Count();
            if (layer) layer->AssignVisual(c.visuals[0], nullptr, 0);
            // Without a layer, or when the assignment left this list as long as before, the entry
            // is dropped from this cell here. Each pass thus shortens the list and the loop ends.
            if (c.visuals.Count() >= before) c.visuals.RemoveAt(0);
        }
    });
}

void Z3D_CellSector::AddOccluder(Z3D_Occluder* o) {
    ForAll([&](Z3D_SectorCell& c) { c.AddOccluder(o); });
}

void Z3D_CellSector::RemoveOccluder(Z3D_Occluder* o) {
    ForAll([&](Z3D_SectorCell& c) { c.RemoveOccluder(o); });
}

void Z3D_CellSector::AddLink(Z3D_Sector* target, Z3D_Portal* portal) {
    if (!portal) {
        // A link without a portal is kept once, by the sector, for TraverseLinks. One with a
        // portal is copied into every cell, which is why Traverse has to sift out repeats.
        links.Push({target, nullptr});
        return;
    }
    ForAll([&](Z3D_SectorCell& c) { c.AddLink(target, portal); });
}

void Z3D_CellSector::RemovePortal(const Z3D_Portal* portal) {
    ForAll([&](Z3D_SectorCell& c) { c.RemovePortal(portal); });
}

void Z3D_CellSector::RemoveLinksTo(const Z3D_Sector* sector) {
    for (uint32_t i = 0; i < links.Count();) {
        // After a removal the index stays where it is, because another link may have been moved
        // into the slot.
        if (links[i].sector == sector)
            links.RemoveSwap(i);
        else
            ++i;
    }
    ForAll([&](Z3D_SectorCell& c) { c.RemoveLinksTo(sector); });
}

void Z3D_CellSector::CollectVisuals(ThreeOpBase& collector) {
    if (!layer) return;
    ForAll([&](Z3D_SectorCell& c) { c.CollectVisuals(layer->shared.frameStamp, collector); });
}

uint32_t Z3D_CellSector::FootprintPolygon(const Z3D_VisibilityShared& sh, const Z3D_ClipVolume& v, mth::Vector3* out) {
    const Z3D_Frustum* f = sh.frustum;
    if (!f || !v.points) return 0;
    const mth::Vector3 d = f->camera.Row(2), c = f->camera.Translation();
    const float far = f->farDistance, near = f->nearDistance;
    // pointCount is a byte, so at most 255 points come in. The orthographic case makes two of
    // each, 510 in all; the perspective case makes one of each and adds the eye.
    mth::Vector3 pts[MaxFootprintPoints + 1];
    uint32_t n = 0;
    if (f->orthographic) {
        for (uint32_t i = 0; i < v.pointCount; ++i) {
            pts[n++] = v.points[i];
            // The sight lines are parallel, so each near point is simply moved along the view
            // direction by the depth of the view.
            pts[n++] = v.points[i] + d * (far - near);
        }
    } else {
        pts[n++] = c;
        for (uint32_t i = 0; i < v.pointCount; ++i) {
            // Each point is pushed out along its ray from the eye until its depth equals the far
            // distance. A point at depth 2 with a far distance of 100 moves 50 times as far from
            // the eye.
            const mth::Vector3 e = v.points[i] - c;
            const float along = mth::MTH_Dot(d, e);
            // A point level with the eye reaches no farther than itself.
            pts[n++] = along > 0.0f ? c + e * (far / along) : v.points[i];
        }
    }
    for (uint32_t i = 0; i < n; ++i) pts[i].z = 0.0f;
    return mth::MTH_BuildConvexPolygon(out, pts, n, far * 1e-4f);
}

void Z3D_CellSector::Traverse(const Z3D_ClipVolume* clip, bool followLinks) {
    if (!layer || !clip) return;
    Z3D_VisibilityShared& sh = layer->shared;
    Z3D_AdvanceStamp(sh.traversalStamp);
    mth::Vector3 poly[MaxFootprintPoints + 1];
    const uint32_t n = FootprintPolygon(sh, *clip, poly);
    // One point has no edge. Two are enough, as a footprint may collapse to a line.
    if (n < 2) return;
    float box[4] = {poly[0].x, poly[0].y, poly[0].x, poly[0].y};
    for (uint32_t i = 1; i < n; ++i) {
        box[0] = std::min(box[0], poly[i].x);
        box[1] = std::min(box[1], poly[i].y);
        box[2] = std::max(box[2], poly[i].x);
        box[3] = std::max(box[3], poly[i].y);
    }
    mth::Vector3 centroid{};
    for (uint32_t i = 0; i < n; ++i) centroid += poly[i];
    centroid *= 1.0f / float(n);
    float lines[MaxFootprintPoints + 1][4];
    for (uint32_t i = 0; i < n; ++i) {
        Z3D_Plane e;
        mth::MTH_PlaneFromEdge(e, poly[i], poly[(i + 1) % n], {0.0f, 0.0f, 1.0f});
        // The centroid lies inside a convex polygon, so a positive distance means the normal
        // points inwards. Flipping it gives outward normals whichever way the polygon winds.
        if (e.Distance(centroid) > 0.0f) e = {-e.x, -e.y, -e.z, -e.d};
        lines[i][0] = e.x;
        lines[i][1] = e.y;
        lines[i][2] = e.z;
        lines[i][3] = e.d;
    }
    Z3D_SectorLink portals[MaxPortals];
    uint32_t portalCount = 0;
    Z3D_OccluderCandidates candidates;
    auto visit = [&](Z3D_SectorCell& cell, const mth::Vector3& c, const mth::Vector3& h,
                     const Z3D_OccluderCandidates& by) {
        uint32_t mask = 0;
        // The occluder test comes first and may already reject the cell; the box test then works
        // on the volume it returned. A null volume from either means that the cell is not seen.
        const Z3D_ClipVolume* v = by.count ? Z3D_OccluderCullCell(sh, clip, c, h, by, mask) : clip;
        if (v) v = Z3D_ClipVolumeVsBox(sh, v, c, h);
        if (!v) return;
        if (sh.publish) sh.publish(sh.publishUser, cell, v);
        if (occlusion && mask) Z3D_PublishOccluderPlanes(sh, cell, by, mask);
        for (const Z3D_SectorLink& l : cell.links) {
            if (!l.portal) continue;
            bool known = false;
            // The same portal sits in many cells, so it is noted only the first time.
            for (uint32_t i = 0; i < portalCount && !known; ++i) known = portals[i].portal == l.portal;
            if (known) continue;
            if (portalCount < MaxPortals)
                portals[portalCount++] = l;
            else  // past the list's room the portal is passed at once
                Z3D_PortalTraverse(sh, *l.portal, clip, l.sector, &by);
        }
    };
    // A frustum with neither flag set also takes the branch without occluders, although its
    // footprint was built from the eye.
    const bool perspective = sh.frustum && sh.frustum->perspective;
    if (!perspective) {
        ForViewCells(box, lines, n, [&](Z3D_SectorCell& cell, const mth::Vector3& c, const mth::Vector3& h) {
            visit(cell, c, h, candidates);
        });
    } else {
        // Every gathered cell's occluders are known before any cell is tested.
        struct Gathered {
            Z3D_SectorCell* cell;
            mth::Vector3 centre, half;
        };
        // Its own list: a portal passed at once may traverse another sector.
        std::vector<Gathered> gathered;
        const Z3D_OccluderCandidates none;
        ForViewCells(box, lines, n, [&](Z3D_SectorCell& cell, const mth::Vector3& c, const mth::Vector3& h) {
            // Past the list's room a cell is tested at once, without occluders.
            if (gathered.size() >= MaxGatheredCells) {
                visit(cell, c, h, none);
                return;
            }
            gathered.push_back({&cell, c, h});
        });
        Z3D_AdvanceStamp(sh.collectionStamp);
        for (const Gathered& g : gathered) Z3D_CollectOccluders(sh, *g.cell, *clip, candidates);
        // The choice is made from the candidates of all gathered cells, so it has to wait until
        // the collecting loop is over.
        Z3D_SelectOccluders(sh, candidates);
        for (const Gathered& g : gathered) visit(*g.cell, g.centre, g.half, candidates);
    }
    // Portals receive the whole incoming volume and not the one narrowed to a cell, as one entry
    // stands for the portal in all its cells.
    for (uint32_t i = 0; i < portalCount; ++i)
        Z3D_PortalTraverse(sh, *portals[i].portal, clip, portals[i].sector, &candidates);
    if (followLinks) TraverseLinks(clip);
}
