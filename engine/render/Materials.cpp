/*
 * Resizes owning pointer arrays through one shared helper, used for the layers of a multi-material
 * and for the slots of a material list. A size of zero destroys the entries, which is how both
 * classes empty themselves on destruction. A list shared through the loader goes by Release rather
 * than by a direct delete, and one service object holds the published template manager.
 */
#include "render/Materials.h"

#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "render/RendererServices.h"

namespace {

// n owned entries, kept ones in place, new ones empty, dropped ones
// destroyed; false, nothing changed, when the memory cannot be had.
template <typename T>
bool ResizeOwned(T**& entries, uint32_t& count, uint32_t n) {
    if (n == count) return true;
    T** resized = nullptr;
    if (n) {
        resized = static_cast<T**>(mem::GetAllocator().TryAlloc(sizeof(T*) * n));
        if (!resized) return false;
        for (uint32_t i = 0; i < n; ++i) resized[i] = i < count ? entries[i] : nullptr;
    }
    // Deleting starts only once the new array is in hand, so a failed allocation leaves the old
    // entries untouched.
    for (uint32_t i = n; i < count; ++i) delete entries[i];
    mem::GetAllocator().Free(entries);
    entries = resized;
    count = n;
    return true;
}

}  // namespace

bool Z3D_MultiMaterial::SetLayerCount(uint32_t n) { return ResizeOwned(m_layers, m_count, n); }

uint32_t Z3D_MultiMaterial::UpdateFlags() {
    flagMask = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_layers[i]) flagMask |= m_layers[i]->flags;
    return flagMask;
}

Z3D_MaterialList::~Z3D_MaterialList() { SetCount(0); }

Z3D_MultiMaterial* Z3D_MaterialList::GetEntry(uint32_t index) const {
    if (index == 0xFFFF || m_count == 0) return nullptr;
    // With three slots, index 7 gives slot 2.
    return m_slots[index < m_count ? index : m_count - 1];
}

bool Z3D_MaterialList::SetCount(uint32_t n) { return ResizeOwned(m_slots, m_count, n); }

bool Z3D_MaterialList::SetCountInline(uint32_t n) {
    const uint32_t old = m_count;
    if (!SetCount(n)) return false;
    // Shrinking skips this loop, and a kept slot that was empty stays empty.
    for (uint32_t i = old; i < n; ++i) m_slots[i] = new Z3D_MultiMaterial;
    return true;
}

void Z3D_MaterialList::Release(Z3D_MaterialList* list) {
    if (!list) return;
    loa::Interface* loader = loa::GetInterface();
    if (!loader || loader->Release(list)) delete list;
}

com::ClassRecord* Z3D_MatTemplateManager::ClassRecord() { return Z3D_ServiceClassRecord<Z3D_MatTemplateManager>(); }

namespace {
Z3D_RendererService<Z3D_MatTemplateManager> g_templateManager;
}

Z3D_MatTemplateManager* Z3D_GetMatTemplateManager() { return g_templateManager.Find(); }

bool Z3D_PublishMatTemplateManager() { return g_templateManager.Publish(); }

void Z3D_ReleaseMatTemplateManager() { g_templateManager.Release(); }
