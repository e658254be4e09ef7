#include "render/visuals/EffectVisual.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"

Z3D_EffectKindOps* Z3D_EffectKinds() {
    static Z3D_EffectKindOps kinds[7];
    return kinds;
}

namespace {
const Z3D_EffectKindOps* OpsOf(uint16_t kind) { return kind < 7 ? &Z3D_EffectKinds()[kind] : nullptr; }
}  // namespace

Z3D_EFFects::Z3D_EFFects() {
    object.renderFlags = Z3D_TRG::TrailRenderFlags;
    object.drawingLayer = 3;
    object.resource = this;
    object.drawn = this;
    if (OOBox* box = BV_NewOOBox(boxMin, boxMax)) {
        SetBoundingVolume(box);
        box->Release();
        object.SetBoundingVolume(boundingVolume);
    }
}

Z3D_EFFects::~Z3D_EFFects() {
    TearDown();
    MEM_Free(kindData_);
    object.SetBoundingVolume(nullptr);
}

void Z3D_EFFects::TearDown() {
    if (effectKind != 3 && effectKind != 6) return;
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    if (ops && ops->tearDown && kindData_) ops->tearDown(kindData_);
}

bool Z3D_EFFects::SetKind(uint16_t newKind) {
    TearDown();
    effectKind = newKind;
    MEM_Free(kindData_);
    kindData_ = nullptr;
    const Z3D_EffectKindOps* ops = OpsOf(newKind);
    const bool used = newKind == 2 || newKind == 3 || newKind == 4 || newKind == 6;
    if (!used || !ops || ops->dataBytes == 0) return true;
    kindData_ = mem::GetAllocator().TryAlloc(ops->dataBytes);
    if (!kindData_) return false;
    std::memset(kindData_, 0, ops->dataBytes);
    if (ops->setUp) ops->setUp(kindData_);
    return true;
}

uint32_t Z3D_EFFects::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto& r = *static_cast<const Z3D_CommandRecord*>(record);
    if (r.operation != 0 || r.parameter < 1 || r.parameter > 4) return 0;
    constexpr size_t carried = offsetof(Z3D_EffectParamCommand, vector) + sizeof(mth::Vector3);
    if (r.size < carried) return 1;
    const auto& c = *static_cast<const Z3D_EffectParamCommand*>(record);
    if (kindData_) {
        if (r.parameter == 1 && setVector) setVector(kindData_, c.parameter, c.vector);
        if (r.parameter != 1 && setWord) setWord(kindData_, r.parameter, c.parameter, c.word);
    }
    return 1;
}

void Z3D_EFFects::Update(Z3D_Visual* visual, float timeStep) {
    (void)visual;
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    if (timeStep != 0 && effectKind == 3 && ops && ops->update && kindData_) ops->update(kindData_, timeStep);
    if (boundingVolume) {
        boundingVolume->SetBox(mth::Box::FromMinMax(boxMin, boxMax));
        object.SetBoundingVolume(boundingVolume);
    }
    if ((effectKind == 3 || effectKind == 4 || effectKind == 6) && ops && ops->frameStep && kindData_)
        ops->frameStep(kindData_);
}

std::vector<uint32_t> Z3D_EFFects::LayoutIndices(uint16_t layout, uint32_t n, bool twoStrips) {
    std::vector<uint32_t> v;
    if (layout == 2) {
        v = {0, 1, 2, 2, 3, 0};
    } else if (layout == 3) {
        for (uint32_t i = 0; i <= n; ++i)
            for (uint32_t k : {2 * i, 2 * i + 1, 2 * i + 3, 2 * i + 3, 2 * i + 2, 2 * i}) v.push_back(k);
    } else if (layout == 6) {
        uint32_t first = 0;
        for (uint32_t strip = 0; strip < (twoStrips ? 2u : 1u); ++strip) {
            for (uint32_t q = 0; q <= n; ++q, first += 2)
                for (uint32_t k : {first, first + 2, first + 3, first + 3, first + 1, first}) v.push_back(k);
            first += 2;
        }
    }
    return v;
}

bool Z3D_EFFects::FillIndices(uint16_t layout, uint32_t n, bool twoStrips, uint32_t width, void* out, size_t bytes) {
    if (layout != 2 && layout != 3 && layout != 6) return false;
    const std::vector<uint32_t> v = LayoutIndices(layout, n, twoStrips);
    return Z3D_WriteIndices(v.data(), v.size(), width, out, bytes);
}

void Z3D_EFFects::PrepareEmbeddedObject() {
    object.worldMatrix = mth::Matrix4::Identity();
    object.SetBoundingVolume(boundingVolume);
}

void Z3D_EFFects::CopyFrom(const Z3D_EFFects& source) {
    if (&source == this) return;
    SetMaterialList(source.materialList);
    boxCentre = source.boxCentre;
    boxMin = source.boxMin;
    boxMax = source.boxMax;
    OOBox* box = Z3D_CopyVolumeBox(source.boundingVolume);
    SetBoundingVolume(box);
    if (box) box->Release();
    PrepareEmbeddedObject();
    object.SetMode(source.object.drawingLayer);
    object.flags = source.object.flags;
}
