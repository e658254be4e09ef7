#pragma once
// What the effect and trail components share: one visual resource of
// their own, drawn for the owner through its embedded geometric object and
// stepped on the main thread; kept out of visibility filing while the
// visual's kind does not draw itself. Their loaders read the common
// header, then the type's body, and delete what a body refuses.

#include <cstdint>

#include "core/bv/BoundingVolume.h"
#include "render/device/RenderLog.h"
#include "render/visuals/VisualResource.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"

template <typename V>
class MDF_EmbeddedVisual : public MDF {
public:
    MDF_EmbeddedVisual() { visual = static_cast<V*>(Z3D_NewVisualResource<V>()); }
    ~MDF_EmbeddedVisual() override {
        if (!visual) return;
        if (visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
        visual->Release();
    }
    void Unregister(bool deleteSelf) override {
        if (!wor::Release(this)) return;
        if (visual && visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
        MDF_Unregister(this);
        if (deleteSelf) delete this;
    }
    uint32_t GetRequirements() override { return MDF_NeedApplyList | MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override {
        if (!visual) return;
        if (flags & 1) {
            if (visual->DrawsItself()) this->flags &= ~MDF_OutOfVisibility;
            else this->flags |= MDF_OutOfVisibility;
        }
        MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags), &visual->object);
    }
    Z3D_Visual* GetVisual() override { return visual ? &visual->object : nullptr; }
    BoundingVolume* GetBoundingVolume() override { return visual ? visual->object.boundingVolume : nullptr; }
    void OnWorldInit() override {
        MDF::OnWorldInit();
        if (!visual) return;
        Prepare();
        visual->object.UpdateFlags();
        Refresh(-1);
    }

    V* visual = nullptr;
    uint16_t materialIndex = 0;

protected:
    // The visual made ready before its first frame.
    virtual void Prepare() {}
};

// The loader of such a component: its body read after the common header;
// a body that is refused is logged with the key under tag.
template <typename M>
void* MDF_LoadEmbeddedVisual(loa::LoadRequest* request, bool (*body)(M&, StreamReader&, uint32_t, uint32_t),
                             const char* tag, const char* what) {
    StreamReader reader;
    ResourceHeader header;
    auto* m = MDF_ReadBegin<M>(request, reader, header);
    if (!m) return nullptr;
    if (!m->visual || !body(*m, reader, m->version, request->key)) {
        Z3D_Log("[%s] %08X: the %s cannot be read; not loaded\n", tag, request->key, what);
        MDF_LoadClose(reader);
        delete m;
        return nullptr;
    }
    MDF_LoadClose(reader);
    return m;
}
