/*
 * Keeps callback records in one linked list per kind and runs them from head to tail. Removal only
 * clears a record's callback; Sweep unlinks and frees such records, but not while a run of
 * whatever kind is in progress. m_running counts nested runs, and m_dirty tells which lists have
 * records to sweep. The functions at the end forward to the running kernel's lists.
 */
#include "kernel/Hooks.h"

#include "kernel/EngineKernel.h"

ENG_HookLists::~ENG_HookLists() { Clear(); }

// The list owns the record; the returned pointer is good until the hook is removed or the lists
// are cleared.
ENG_Hook* ENG_HookLists::Add(int kind, ENG_HookCallback callback, void* data, uint32_t key,
                             uint32_t parameter) {
    if (kind < 0 || kind >= ListCount || callback == nullptr) return nullptr;
    ENG_Hook* hook = new ENG_Hook{callback, data, key, parameter, nullptr};
    ENG_Hook** tail = &m_heads[kind];
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = hook;
    return hook;
}

// The pointer is only compared with linked records, so one that is not in this kind's list changes
// nothing.
void ENG_HookLists::Remove(int kind, ENG_Hook* hook) {
    if (kind < 0 || kind >= ListCount || hook == nullptr) return;
    for (ENG_Hook* h = m_heads[kind]; h != nullptr; h = h->next) {
        if (h != hook) continue;
        h->callback = nullptr;
        m_dirty[kind] = true;
        if (m_running == 0) Sweep(kind);
        return;
    }
}

void ENG_HookLists::RemoveMatching(uint32_t key, uint32_t parameter) {
    for (int kind = 0; kind < ListCount; ++kind) {
        for (ENG_Hook* h = m_heads[kind]; h != nullptr; h = h->next) {
            if (h->callback != nullptr && h->key == key && h->parameter == parameter) {
                h->callback = nullptr;
                m_dirty[kind] = true;
            }
        }
        if (m_running == 0 && m_dirty[kind]) Sweep(kind);
    }
}

void ENG_HookLists::Run(int kind, SCR_Stock* stock) {
    if (kind < 0 || kind >= ListCount) return;
    ENG_Hook* last = m_heads[kind];
    if (last == nullptr) return;
    while (last->next != nullptr) last = last->next;
    ++m_running;
    // Records stay linked until the run ends, so `last` stays valid; hooks
    // added by a hook wait for the next run.
    for (ENG_Hook* h = m_heads[kind]; h != nullptr; h = h->next) {
        if (h->callback != nullptr) h->callback(h, stock);
        if (h == last) break;
    }
    // Only the outermost run sweeps, and it looks at all kinds, because a hook may have removed
    // hooks from other lists.
    if (--m_running == 0)
        for (int k = 0; k < ListCount; ++k)
            if (m_dirty[k]) Sweep(k);
}

ENG_Hook* ENG_HookLists::First(int kind) const {
    if (kind < 0 || kind >= ListCount) return nullptr;
    ENG_Hook* h = m_heads[kind];
    while (h != nullptr && h->callback == nullptr) h = h->next;
    return h;
}

void ENG_HookLists::Sweep(int kind) {
    ENG_Hook** link = &m_heads[kind];
    // link is the pointer that leads to the record, so the head needs no special case; after a
    // deletion it already leads to the next record.
    while (*link != nullptr) {
        ENG_Hook* h = *link;
        if (h->callback == nullptr) {
            *link = h->next;
            delete h;
        } else {
            link = &h->next;
        }
    }
    m_dirty[kind] = false;
}

// Frees records at once, whatever m_running says, so no run may be in progress.
void ENG_HookLists::Clear() {
    for (int kind = 0; kind < ListCount; ++kind) {
        while (m_heads[kind] != nullptr) {
            ENG_Hook* h = m_heads[kind];
            m_heads[kind] = h->next;
            delete h;
        }
        m_dirty[kind] = false;
    }
}

ENG_Hook* ENG_AddHook(int kind, ENG_HookCallback callback, void* data, uint32_t key, uint32_t parameter) {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->hooks.Add(kind, callback, data, key, parameter) : nullptr;
}

void ENG_RemoveHook(int kind, ENG_Hook* hook) {
    if (EngineKernel* k = ENG_GetKernel()) k->hooks.Remove(kind, hook);
}

void ENG_RunHooks(int kind, SCR_Stock* stock) {
    if (EngineKernel* k = ENG_GetKernel()) k->hooks.Run(kind, stock);
}
