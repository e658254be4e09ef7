#include "render/visuals/MaterialCommands.h"

#include <cstring>

#include "bigfile/Loader.h"
#include "core/CommandBuffer.h"
#include "core/GrowArray.h"
#include "render/materials/MaterialHandles.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"

namespace {

Z3D_MaterialCommands g_target;

constexpr uint32_t kHeader = sizeof(Z3D_CommandRecord);

// The payload as the record carries it; fields past the record's own size
// read as absent.
class Payload {
public:
    explicit Payload(const Z3D_CommandRecord* r)
        : data_(reinterpret_cast<const uint8_t*>(r) + kHeader), size_(r->size > kHeader ? r->size - kHeader : 0) {}
    bool Has(uint32_t bytes) const { return bytes <= size_; }
    template <typename T>
    T At(uint32_t offset) const {
        T v{};
        std::memcpy(&v, data_ + offset, sizeof(T));
        return v;
    }
    const uint8_t* From(uint32_t offset) const { return data_ + offset; }
    uint32_t Size() const { return size_; }

private:
    const uint8_t* data_;
    uint32_t size_;
};

void RefreshLayer(Z3D_Material* m) {
    if (m) m->InvalidatePasses();
}

// Refresh after a set: every layer for -1, else layer L only when it
// exists (the value itself went to the last layer).
void RefreshAfterSet(Z3D_MultiMaterial& mm, int32_t layer) {
    if (layer < 0) {
        for (uint32_t i = 0; i < mm.LayerCount(); ++i) RefreshLayer(mm.Layer(i));
    } else if (uint32_t(layer) < mm.LayerCount()) {
        RefreshLayer(mm.Layer(uint32_t(layer)));
    }
}

// The layer's parameters from the copy's; the layer's own resource
// references go once the copy's are taken.
void CopyLayerValues(Z3D_Material& to, const Z3D_Material& from) {
    GrowArray held(sizeof(void*), 10);
    to.CollectResources(held);
    if (!to.CopyFrom(from, true)) return;
    if (loa::Interface* loader = loa::GetInterface())
        for (uint32_t i = 0; i < held.Count(); ++i)
            if (void* r = held.Get<void*>(i)) loader->Release(r);
}

void ApplyTexture(Z3D_Material& m, const Payload& p) {
    const uint32_t f = p.At<uint32_t>(12);
    m.SetIntParam(Z3D_MaterialCommands::TextureMode, int((f & ~0x100u) | 0xB0000u));
    m.SetIntParam(Z3D_MaterialCommands::TextureKey, int(p.At<uint32_t>(16)));
    if ((f & 0xB0100u) == 0xB0100u) m.SetIntParam(Z3D_MaterialCommands::TextureExtra, int(p.At<uint32_t>(20)));
    m.SetPointerParam(Z3D_MaterialCommands::TextureSampler, p.From(24), p.Size() - 24);
    RefreshLayer(&m);
}

uint32_t Execute(const Z3D_CommandRecord* r) {
    const Payload p(r);
    if (!p.Has(8)) return 0;
    if (r->parameter == Z3D_MaterialCommands::AddInstance) {
        auto* copy = p.At<Z3D_MultiMaterial*>(0);
        if (!p.Has(24)) {
            delete copy;
            return 0;
        }
        auto* object = dynamic_cast<Z3D_GeometricObject*>(Z3D_ResolveMaterialVisual(p.At<uint32_t>(16)));
        if (copy && object && object->AddMaterialInstance(copy, p.At<uint32_t>(8))) return 1;
        delete copy;
        return 0;
    }
    Z3D_MultiMaterial* mm = Z3D_ResolveMultiMaterial(p.At<uint32_t>(0));
    if (!mm) return 0;
    const int32_t layer = p.Has(12) ? p.At<int32_t>(8) : 0;
    const uint32_t param = p.Has(16) ? p.At<uint32_t>(12) : 0;
    switch (r->parameter) {
        case Z3D_MaterialCommands::ResetCopy: {
            Z3D_MultiMaterial* old = mm->linked;
            mm->linked = nullptr;
            Z3D_MultiMaterial::Release(old);
            mm->linked = mm->Clone();
            return 1;
        }
        case Z3D_MaterialCommands::CopyValues: {
            const Z3D_MultiMaterial* copy = mm->linked;
            if (!copy) return 1;
            for (uint32_t i = 0; i < mm->LayerCount() && i < copy->LayerCount(); ++i)
                if (mm->Layer(i) && copy->Layer(i)) CopyLayerValues(*mm->Layer(i), *copy->Layer(i));
            return 1;
        }
        case Z3D_MaterialCommands::Refresh:
            if (!p.Has(12)) return 0;
            if (layer == -1)
                RefreshAfterSet(*mm, -1);
            else if (layer >= 0 && uint32_t(layer) < mm->LayerCount())
                RefreshLayer(mm->Layer(uint32_t(layer)));
            return 1;
        case Z3D_MaterialCommands::SetFloat:
            if (!p.Has(20)) return 0;
            mm->SetFloatParam(layer, param, p.At<float>(16));
            break;
        case Z3D_MaterialCommands::SetFloat2:
            if (!p.Has(24)) return 0;
            mm->SetFloat2Param(layer, param, p.At<float>(16), p.At<float>(20));
            break;
        case Z3D_MaterialCommands::SetFloat4:
            if (!p.Has(32)) return 0;
            mm->SetFloat4Param(layer, param, p.At<float>(16), p.At<float>(20), p.At<float>(24), p.At<float>(28));
            break;
        case Z3D_MaterialCommands::SetInt:
            if (!p.Has(20)) return 0;
            mm->SetIntParam(layer, param, p.At<int32_t>(16));
            break;
        case Z3D_MaterialCommands::SetBlock:
            if (!p.Has(16)) return 0;
            mm->SetPointerParam(layer, param, p.From(16), p.Size() - 16);
            break;
        case Z3D_MaterialCommands::SetTexture:
            if (!p.Has(24)) return 0;
            if (layer == -1) {
                for (uint32_t i = 0; i < mm->LayerCount(); ++i)
                    if (mm->Layer(i)) ApplyTexture(*mm->Layer(i), p);
            } else if (layer >= 0 && uint32_t(layer) < mm->LayerCount() && mm->Layer(uint32_t(layer))) {
                ApplyTexture(*mm->Layer(uint32_t(layer)), p);
            }
            return 1;
        default:
            return 0;
    }
    RefreshAfterSet(*mm, layer);
    return 1;
}

}  // namespace

Z3D_MaterialCommands* const g_Z3DMaterialCommands = &g_target;

uint32_t Z3D_MaterialCommands::ExecuteCommand(const void* record) {
    const auto* r = static_cast<const Z3D_CommandRecord*>(record);
    if (!r || r->operation != Z3D_CommandRecord::OpSet) return 0;
    return Execute(r);
}

void Z3D_MaterialCommands::DiscardCommand(const void* record) {
    const auto* r = static_cast<const Z3D_CommandRecord*>(record);
    if (!r || r->operation != Z3D_CommandRecord::OpSet || r->parameter != AddInstance) return;
    const Payload p(r);
    if (!p.Has(8)) return;
    delete p.At<Z3D_MultiMaterial*>(0);
}
