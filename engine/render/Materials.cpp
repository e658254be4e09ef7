#include "render/Materials.h"

#include "core/Allocator.h"
#include "render/RendererServices.h"

bool Z3D_MultiMaterial::SetLayerCount(uint32_t n) {
    if (n == m_count) return true;
    Z3D_Material** layers = nullptr;
    if (n) {
        layers = static_cast<Z3D_Material**>(mem::GetAllocator().TryAlloc(sizeof(Z3D_Material*) * n));
        if (!layers) return false;
        for (uint32_t i = 0; i < n; ++i) layers[i] = i < m_count ? m_layers[i] : nullptr;
    }
    for (uint32_t i = n; i < m_count; ++i) delete m_layers[i];
    mem::GetAllocator().Free(m_layers);
    m_layers = layers;
    m_count = n;
    return true;
}

uint32_t Z3D_MultiMaterial::UpdateFlags() {
    flagMask = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_layers[i]) flagMask |= m_layers[i]->flags;
    return flagMask;
}

com::ClassRecord* Z3D_MatTemplateManager::ClassRecord() { return Z3D_ServiceClassRecord<Z3D_MatTemplateManager>(); }

namespace {
Z3D_RendererService<Z3D_MatTemplateManager> g_templateManager;
}

Z3D_MatTemplateManager* Z3D_GetMatTemplateManager() { return g_templateManager.Find(); }

bool Z3D_PublishMatTemplateManager() { return g_templateManager.Publish(); }

void Z3D_ReleaseMatTemplateManager() { g_templateManager.Release(); }
