#include "render/visibility/CellSector.h"

#include <algorithm>

#include "render/materials/Visual.h"

void Z3D_CellSector::SortVisuals() {
    ForAll([](Z3D_SectorCell& c) {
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
        if (links[i].sector == sector)
            links.RemoveSwap(i);
        else
            ++i;
    }
    ForAll([&](Z3D_SectorCell& c) { c.RemoveLinksTo(sector); });
}

void Z3D_CellSector::CollectVisuals(Z3D_VisibleSet& collector) {
    if (!layer) return;
    ForAll([&](Z3D_SectorCell& c) { c.CollectVisuals(layer->shared.frameStamp, collector); });
}
