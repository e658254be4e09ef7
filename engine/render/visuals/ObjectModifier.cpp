#include "render/visuals/ObjectModifier.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"

namespace {
int32_t Int(const Z3D_CommandRecord& r) {
    int32_t v = 0;
    if (r.size >= sizeof r + 4) std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + sizeof r, 4);
    return v;
}
}  // namespace

Z3D_ObjectModifier* Z3D_ColorLayerSelect::Clone() const {
    auto* copy = new (std::nothrow) Z3D_ColorLayerSelect;
    if (copy) std::copy(std::begin(layers), std::end(layers), copy->layers);
    return copy;
}

void Z3D_ColorLayerSelect::SetParam(const Z3D_CommandRecord& r) {
    if (r.size < sizeof r + 4) return;
    if (r.parameter == Z3D_GeometricObject::FirstLayerParam) layers[0] = Int(r);
    if (r.parameter == Z3D_GeometricObject::LastLayerParam) layers[1] = Int(r);
}

void Z3D_ColorLayerSelect::GetParam(Z3D_CommandRecord& r) {
    if (r.size < sizeof r + 4) return;
    const uint32_t role = r.parameter - Z3D_GeometricObject::FirstLayerParam;
    if (role < 2) std::memcpy(reinterpret_cast<uint8_t*>(&r) + sizeof r, &layers[role], 4);
}

void Z3D_ColorLayerSelect::Validate(Z3D_GeometricObject* object) {
    const auto* g = object ? dynamic_cast<const Z3D_geometric*>(object->drawn) : nullptr;
    const int32_t last = g ? int32_t(g->colorLayers.layers.size()) - 1 : -1;
    for (int32_t& l : layers) l = std::min(l, last);
}

Z3D_ObjectModifier* Z3D_CreateObjectModifier(uint32_t kind) {
    if (kind == Z3D_ObjectModifier::KindColorLayerSelect) return new (std::nothrow) Z3D_ColorLayerSelect;
    return nullptr;
}
