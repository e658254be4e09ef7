#include "render/Materials.h"

#include "core/Allocator.h"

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

com::ClassRecord* Z3D_MatTemplateManager::ClassRecord() {
    static com::ClassRecord record{ClassName, &com::CreateObject<Z3D_MatTemplateManager>,
                                   sizeof(Z3D_MatTemplateManager), nullptr, nullptr};
    return &record;
}

namespace {
Z3D_MatTemplateManager* g_ownManager = nullptr;
}

Z3D_MatTemplateManager* Z3D_GetMatTemplateManager() {
    return dynamic_cast<Z3D_MatTemplateManager*>(
        com::ClassManager::Get().FindService(Z3D_MatTemplateManager::InterfaceName));
}

bool Z3D_PublishMatTemplateManager() {
    if (Z3D_GetMatTemplateManager()) return true;
    auto* manager = new Z3D_MatTemplateManager;
    if (!com::ClassManager::Get().Publish(manager, Z3D_MatTemplateManager::InterfaceName)) {
        delete manager;
        return false;
    }
    g_ownManager = manager;
    return true;
}

void Z3D_ReleaseMatTemplateManager() {
    Z3D_MatTemplateManager* own = g_ownManager;
    g_ownManager = nullptr;
    com::ClassRecord* record = Z3D_MatTemplateManager::ClassRecord();
    if (!own || record->instance != own) return;
    com::ClassManager::Get().Unpublish(Z3D_MatTemplateManager::InterfaceName);
    record->instance = nullptr;
    record->interfaceName = nullptr;
    delete own;
}
