/*
 * Applies queued material records to the multi-materials they name. ExecuteCommand lets only set
 * records through to Execute, which resolves the target handle and switches on the operation held
 * in the record head. Cases that set a plain value or block leave the switch and share one refresh
 * at the end, while the copy, refresh and hole cases finish on their own. An instance record owns
 * the copy it names, so either Execute hands that copy to the visual or deletes it, or
 * DiscardCommand deletes it when the record is dropped.
 */
#include "render/visuals/MaterialCommands.h"

#include <algorithm>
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

// The record as far as its own size holds it; the rest reads as zero.
template <typename Record>
Record Read(const Z3D_CommandRecord* r) {
    // A record of SizeWith(1) fills value[0] and leaves value[1] to value[3] at 0, so a caller
    // that needs those words must ask Holds first. A longer record is cut at sizeof rec.
    Record rec{};
    std::memcpy(static_cast<void*>(&rec), r, std::min<size_t>(r->size, sizeof rec));
    return rec;
}

// Whether the record holds the three words and n value words.
bool Holds(const Z3D_CommandRecord* r, uint32_t n) { return r->size >= Z3D_MaterialRecord::SizeWith(n); }

void RefreshLayer(Z3D_Material* m) {
    if (m) m->InvalidatePasses();
}

// Refresh after a set: every layer for -1, else layer L only when it
// exists (the value itself went to the last layer).
void RefreshAfterSet(Z3D_MultiMaterial& mm, int32_t layer) {
    // Any negative layer counts as all layers here, while the Refresh and Hole operations accept
    // only -1 for that.
    if (layer < 0) {
        for (uint32_t i = 0; i < mm.LayerCount(); ++i) RefreshLayer(mm.Layer(i));
    } else if (uint32_t(layer) < mm.LayerCount()) {
        RefreshLayer(mm.Layer(uint32_t(layer)));
    }
}

// The layer's parameters from the copy's; the layer's own resource
// references go once the copy's are taken.
void CopyLayerValues(Z3D_Material& to, const Z3D_Material& from) {
    // The old references are listed before CopyFrom overwrites them and released only afterwards,
    // so a resource used by both layers does not lose its last reference in between. When the copy
    // fails, nothing is released.
    GrowArray held(sizeof(void*), 10);
    to.CollectResources(held);
    if (!to.CopyFrom(from, true)) return;
    if (loa::Interface* loader = loa::GetInterface())
        for (uint32_t i = 0; i < held.Count(); ++i)
            if (void* r = held.Get<void*>(i)) loader->Release(r);
}

// Each value of the hole goes to the layer as the material class names it,
// the matrix last: it makes the hole.
void ApplyHole(Z3D_Material& m, const Z3D_MaterialHoleRecord& h) {
    // Bit 0x100 is taken out and 0xB0000 put in, so a mode of 0x101 is sent as 0xB0001.
    m.SetIntParam(Z3D_MaterialCommands::HoleMode, int((h.mode & ~0x100u) | 0xB0000u));
    m.SetIntParam(Z3D_MaterialCommands::HoleSecond, int(h.second));
    // This tests the mode as it came, since bit 0x100 is already gone from the value sent above. A
    // mode of 0xB0100 passes the extra value on; 0x100 alone does not.
    if ((h.mode & 0xB0100u) == 0xB0100u) m.SetIntParam(Z3D_MaterialCommands::HoleExtra, int(h.extra));
    m.SetPointerParam(Z3D_MaterialCommands::HoleMatrix, h.matrix, sizeof h.matrix);
    RefreshLayer(&m);
}

// The copy a bind record owns; null when it names none.
Z3D_MultiMaterial* OwnedCopy(const Z3D_CommandRecord* r) {
    return Holds(r, 0) ? Z3D_ResolveMultiMaterial(Read<Z3D_MaterialRecord>(r).target) : nullptr;
}

uint32_t Execute(const Z3D_CommandRecord* r) {
    // Handled ahead of the common checks because each failure here must also delete the copy. The
    // sign of the layer is tested before the cast, which would turn -1 into a huge index.
    if (r->parameter == Z3D_MaterialCommands::AddInstance) {
        Z3D_MultiMaterial* copy = OwnedCopy(r);
        const auto rec = Read<Z3D_MaterialRecord>(r);
        auto* object = dynamic_cast<Z3D_GeometricObject*>(Z3D_ResolveMaterialVisual(rec.parameter));
        if (copy && object && rec.layer >= 0 && object->AddMaterialInstance(copy, uint32_t(rec.layer))) return 1;
        delete copy;
        return 0;
    }
    if (!Holds(r, 0)) return 0;
    const auto rec = Read<Z3D_MaterialRecord>(r);
    Z3D_MultiMaterial* mm = Z3D_ResolveMultiMaterial(rec.target);
    if (!mm) return 0;
    const int32_t layer = rec.layer;
    const uint32_t param = rec.parameter;
    float f[4];
    // The words are moved bit for bit, not converted: 0x3F800000 becomes 1.0.
    std::memcpy(f, rec.value, sizeof f);
    switch (r->parameter) {
        case Z3D_MaterialCommands::ResetCopy: {
            Z3D_MultiMaterial* old = mm->linked;
            // The link is cleared first, so Clone runs on a material that has no linked copy and
            // never sees the released one.
            mm->linked = nullptr;
            Z3D_MultiMaterial::Release(old);
            mm->linked = mm->Clone();
            return 1;
        }
        case Z3D_MaterialCommands::CopyValues: {
            const Z3D_MultiMaterial* copy = mm->linked;
            if (!copy) return 1;
            // Layers are paired by index up to the smaller count; extra layers on either side stay
            // as they are.
            for (uint32_t i = 0; i < mm->LayerCount() && i < copy->LayerCount(); ++i)
                if (mm->Layer(i) && copy->Layer(i)) CopyLayerValues(*mm->Layer(i), *copy->Layer(i));
            return 1;
        }
        case Z3D_MaterialCommands::Refresh:
            if (layer == -1)
                RefreshAfterSet(*mm, -1);
            else if (layer >= 0 && uint32_t(layer) < mm->LayerCount())
                RefreshLayer(mm->Layer(uint32_t(layer)));
            return 1;
        case Z3D_MaterialCommands::SetFloat:
            // A missing value word would read as 0 and be set as if it were meant, so a short
            // record is refused instead.
            if (!Holds(r, 1)) return 0;
            mm->SetFloatParam(layer, param, f[0]);
            break;
        case Z3D_MaterialCommands::SetFloat2:
            if (!Holds(r, 2)) return 0;
            mm->SetFloat2Param(layer, param, f[0], f[1]);
            break;
        case Z3D_MaterialCommands::SetFloat4:
            if (!Holds(r, 4)) return 0;
            mm->SetFloat4Param(layer, param, f[0], f[1], f[2], f[3]);
            break;
        case Z3D_MaterialCommands::SetInt:
            if (!Holds(r, 1)) return 0;
            mm->SetIntParam(layer, param, int32_t(rec.value[0]));
            break;
        case Z3D_MaterialCommands::SetBlock: {
            const uint32_t from = Z3D_MaterialRecord::SizeWith(0);
            // The block is taken from the record itself because rec holds four value words at
            // most. Its length is whatever follows the three words, and the Holds check above
            // keeps that subtraction from going below zero.
            mm->SetPointerParam(layer, param, reinterpret_cast<const uint8_t*>(r) + from, r->size - from);
            break;
        }
        case Z3D_MaterialCommands::Hole: {
            if (r->size < sizeof(Z3D_MaterialHoleRecord)) return 0;
            const auto hole = Read<Z3D_MaterialHoleRecord>(r);
            if (layer == -1) {
                for (uint32_t i = 0; i < mm->LayerCount(); ++i)
                    if (mm->Layer(i)) ApplyHole(*mm->Layer(i), hole);
            } else if (layer >= 0 && uint32_t(layer) < mm->LayerCount() && mm->Layer(uint32_t(layer))) {
                ApplyHole(*mm->Layer(uint32_t(layer)), hole);
            }
            return 1;
        }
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
    delete OwnedCopy(r);
}
