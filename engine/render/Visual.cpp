/*
 * Looks after a visual's reference to its bounding volume, its sector list and its entry in one
 * shared hidden list.
 */
#include "render/Visual.h"

#include <algorithm>

#include "core/bv/BoundingVolume.h"

namespace {
std::vector<const Z3D_Visual*> g_hidden;
}

Z3D_Visual::~Z3D_Visual() {
    // The hidden list holds bare pointers, so the entry must go before the visual does.
    Z3D_SetHiddenVisual(this, false);
    if (volume) volume->Release();
}

void Z3D_Visual::SetBoundingVolume(BoundingVolume* v) {
    // Referenced before the old volume is released, so setting the same volume again cannot free
    // it.
    if (v) v->AddRef();
    if (volume) volume->Release();
    volume = v;
}

void Z3D_FileVisual(Z3D_Visual* visual, const uint16_t* sectors, uint32_t count) {
    visual->sectors.assign(sectors, sectors + count);
    visual->filed = 1;
}

void Z3D_UnfileVisual(Z3D_Visual* visual) {
    visual->sectors.clear();
    visual->filed = 0;
}

void Z3D_SetHiddenVisual(Z3D_Visual* visual, bool hidden) {
    auto it = std::find(g_hidden.begin(), g_hidden.end(), visual);
    if (hidden && it == g_hidden.end()) g_hidden.push_back(visual);
    if (!hidden && it != g_hidden.end()) g_hidden.erase(it);
}

bool Z3D_IsHiddenVisual(const Z3D_Visual* visual) {
    return std::find(g_hidden.begin(), g_hidden.end(), visual) != g_hidden.end();
}
