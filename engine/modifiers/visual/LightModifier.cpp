#include "modifiers/visual/LightModifier.h"

#include <new>

#include "kernel/EngineKernel.h"
#include "render/scene/LightLoad.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"

namespace {

// The light is usable once its render mask and bounds follow its kind.
void Activate(Z3D_Light& l) {
    l.UpdateFlags();
    l.UpdateBounds();
}

}  // namespace

MDF* LIG_CreatePrototype() { return new (std::nothrow) LIG_LightModifier; }

void LIG_InstallEngineType() { ViD_SetEngineTypeFactory(LIG_TypeKey, &LIG_CreatePrototype); }

void LIG_LightModifier::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    // The light leaves every sector before it goes.
    if (light.IsRegistered()) Z3D_UnfileVisual(&light);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* LIG_LightModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<LIG_LightModifier>(newOwner, existing);
}

MDF* LIG_LightModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<LIG_LightModifier*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    copy->light.CopyFrom(light);
    Activate(copy->light);
    return copy;
}

void LIG_LightModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, LIG_Read, "LIG_Read");
}

void LIG_LightModifier::Refresh(int32_t flags) {
    if (flags & 1) {
        // Switched off, or a mode that keeps it out: out of visibility.
        const bool shown = light.excluded == 0 && (light.record.flags & Z3D_Light::FlagEnabled);
        if (shown)
            this->flags &= ~MDF_OutOfVisibility;
        else
            this->flags |= MDF_OutOfVisibility;
    }
    MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags), &light);
}

void* LIG_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<LIG_LightModifier>(request, reader, header);
    if (!c) return nullptr;
    const EngineKernel* k = ENG_GetKernel();
    if (!Z3D_LoadLight(c->light, reader, &header, k ? k->projectId : 1)) {
        MDF_LoadClose(reader);
        delete c;
        return nullptr;
    }
    Activate(c->light);
    MDF_LoadClose(reader);
    return c;
}
