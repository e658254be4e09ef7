#pragma once

// A visual component (type 3) drawing a geometry of its own, with morph
// modifiers and, if asked, the object's morph channels.

#include <cstdint>

#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MorphModifier.h"
#include "world/Mdf.h"

namespace objtest {

struct MorphVisual : MDF {
    MorphVisual(uint16_t visualId, uint32_t modifiers, bool channels) {
        typeKey = 3;
        id = visualId;
        geometry = new Z3D_geometric;
        object.SetGeometry(geometry);
        for (uint32_t i = 0; i < modifiers; ++i) geometry->AppendModifier(Z3D_MorphModifier().Create(geometry));
        if (channels) Channels();
    }
    // The object's channels of its n-th morph modifier.
    Z3D_MorphChannels* Channels(uint32_t n = 0) { return Z3D_GetMorphChannels(&object, geometry->FindModifier(3, n)); }
    ~MorphVisual() override {
        object.SetGeometry(nullptr);
        geometry->Release();
    }
    Z3D_Visual* GetVisual() override { return &object; }
    Z3D_geometric* geometry;
    Z3D_GeometricObject object;
};

}  // namespace objtest
