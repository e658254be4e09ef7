/*
 * Draws a list of sprite sets as one geometry, with an embedded geometric object supplying its
 * flags and sharing its bounding volume. Sets belong to the list once added and are drawn in that
 * order.
 */
#include "core/bv/BoundingVolume.h"
#include "render/device/Renderer.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/SpriteSet.h"
#include "render/visuals/VisualTypes.h"

Z3D_SpriteList::Z3D_SpriteList() : embedded(new Z3D_GeometricObject) {
    boundingVolume = BV_NewOOBox(mth::Vector3{0, 0, 0}, mth::Vector3{0, 0, 0});
    embedded->SetGeometry(this);
    embedded->renderFlags = EmbeddedRenderFlags;
    embedded->drawingLayer = 3;
    embedded->SetBoundingVolume(boundingVolume);
}

Z3D_SpriteList::~Z3D_SpriteList() {
    // Dropped without its release, the list still frees its sets.
    for (Z3D_SpriteSet* s : sets) delete s;
    delete embedded;
}

void Z3D_SpriteList::Render(Z3D_RenderContext* context) {
    if (g_Z3DRenderer) g_Z3DRenderer->drawnVisualFlags = embedded->flags;
    for (Z3D_SpriteSet* s : sets)
        if (s) s->Draw(context);
}

void Z3D_SpriteList::AddSet(Z3D_SpriteSet* set) {
    // Takes ownership, so a set may be added only once; a second entry would be deleted twice.
    if (set) sets.push_back(set);
}

void Z3D_SpriteList::ReleaseOwnData() {
    for (Z3D_SpriteSet* s : sets) {
        if (!s) continue;
        s->ReleaseContents();
        delete s;
    }
    // Empties the list so the destructor does not delete the same sets again.
    std::vector<Z3D_SpriteSet*>().swap(sets);
    SetBoundingVolume(nullptr);
    embedded->SetMaterialList(nullptr);
    embedded->SetBoundingVolume(nullptr);
}
