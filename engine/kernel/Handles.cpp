/*
 * Hands out 32-bit handles for pointers and turns them back, using pages of entries linked into
 * one free list by entry number. Allocation takes the head of that list, adding a page when it is
 * empty, and release puts the entry back at the head with a new serial. The functions at the end
 * work on the running kernel's table; those taking a component find its handle word through the
 * wiring.
 */
#include "kernel/Handles.h"

#include "kernel/EngineKernel.h"
#include "kernel/Wiring.h"

ENG_HandleTable::Entry* ENG_HandleTable::EntryAt(uint32_t index) const {
    uint32_t page = index / PageSize;
    if (page >= m_pages.size()) return nullptr;
    return &m_pages[page][index % PageSize];
}

// Alloc calls this with the free list empty, so the last new entry takes the -1 that ends the
// list. Adding pages moves only the page pointers, so Entry pointers stay valid.
bool ENG_HandleTable::AddPage() {
    if (m_pages.size() >= MaxPages) return false;
    uint32_t first = static_cast<uint32_t>(m_pages.size()) * PageSize;
    m_pages.emplace_back(new Entry[PageSize]);
    Entry* page = m_pages.back().get();
    // Chain the new entries in ascending order in front of the free list.
    for (uint32_t i = 0; i < PageSize; ++i)
        page[i].nextFree = (i + 1 < PageSize) ? static_cast<int32_t>(first + i + 1) : m_freeHead;
    m_freeHead = static_cast<int32_t>(first);
    return true;
}

uint32_t ENG_HandleTable::Alloc(void* target, uint32_t& handleWord) {
    if (m_freeHead < 0 && !AddPage()) return 0;
    uint32_t index = static_cast<uint32_t>(m_freeHead);
    Entry* e = EntryAt(index);
    m_freeHead = e->nextFree;
    e->nextFree = -1;
    e->target = target;
    e->inUse = true;
    ++m_live;
    // Index 0 at serial 1 gives 0x00010000; page 1, slot 5 at serial 3 gives 0x00030405.
    handleWord = index | (static_cast<uint32_t>(e->serial) << 16);
    return handleWord;
}

void ENG_HandleTable::Release(void* target, uint32_t& handleWord) {
    if (handleWord == 0) return;
    Entry* e = EntryAt(handleWord & 0xFFFF);
    // Serial and target must both match, so a stale word cannot free an entry that has since gone
    // to another holder.
    if (e == nullptr || !e->inUse || e->serial != (handleWord >> 16) || e->target != target) return;
    e->inUse = false;
    e->target = nullptr;
    // Serial 0 is skipped so that entry 0 never yields handle 0.
    e->serial = static_cast<uint16_t>(e->serial + 1);
    if (e->serial == 0) e->serial = 1;
    e->nextFree = m_freeHead;
    m_freeHead = static_cast<int32_t>(handleWord & 0xFFFF);
    --m_live;
    handleWord = 0;
}

void* ENG_HandleTable::Resolve(uint32_t handle) const {
    if (handle == 0) return nullptr;
    const Entry* e = EntryAt(handle & 0xFFFF);
    if (e == nullptr || !e->inUse || e->serial != (handle >> 16)) return nullptr;
    return e->target;
}

void ENG_HandleTable::Clear() {
    m_pages.clear();
    m_freeHead = -1;
    m_live = 0;
}

uint32_t ENG_AllocHandleFor(void* target, uint32_t& handleWord) {
    EngineKernel* k = ENG_GetKernel();
    if (k == nullptr) return 0;
    // Asking again for the same target uses no second entry; a word that is stale or names another
    // target is replaced.
    if (handleWord != 0 && k->handles.Resolve(handleWord) == target) return handleWord;
    return k->handles.Alloc(target, handleWord);
}

void ENG_ReleaseHandleFor(void* target, uint32_t& handleWord) {
    EngineKernel* k = ENG_GetKernel();
    if (k != nullptr) k->handles.Release(target, handleWord);
}

// The script-handle field is the object model's: the program tells where it is.
uint32_t ENG_AllocHandle(MDF* component) {
    const auto field = ENG_Wired().componentHandleWord;
    if (component == nullptr || field == nullptr) return 0;
    return ENG_AllocHandleFor(component, *field(component));
}

void ENG_ReleaseHandle(MDF* component) {
    const auto field = ENG_Wired().componentHandleWord;
    if (component != nullptr && field != nullptr) ENG_ReleaseHandleFor(component, *field(component));
}

void* ENG_ResolveHandle(uint32_t handle) {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->handles.Resolve(handle) : nullptr;
}
