#pragma once

// Kernel hook lists: 64 lists of callbacks, run by kind at fixed places of
// the frame (kinds 1 to 4) and per viewport render (kind 5). Hooks of one
// kind run in the order they were added; a hook added while its list runs
// first runs the next time.

#include <cstdint>

struct SCR_Stock;
struct ENG_Hook;

using ENG_HookCallback = void (*)(ENG_Hook* hook, SCR_Stock* stock);

struct ENG_Hook {
    ENG_HookCallback callback = nullptr;
    void* data = nullptr;
    uint32_t key = 0;
    uint32_t parameter = 0;
    ENG_Hook* next = nullptr;
};

enum ENG_HookKind : int {
    ENG_HookAfterWorldUpdate = 1,
    ENG_HookBeforeGameUpdate = 2,
    ENG_HookAfterGameUpdate = 3,
    ENG_HookAfterWorldUpdateLate = 4,
    ENG_HookViewportRender = 5,
};

class ENG_HookLists {
public:
    static constexpr int ListCount = 64;

    ENG_HookLists() = default;
    ~ENG_HookLists();
    ENG_HookLists(const ENG_HookLists&) = delete;
    ENG_HookLists& operator=(const ENG_HookLists&) = delete;

    // Appends a hook to the list of its kind; null for a kind outside 0..63
    // or a null callback.
    ENG_Hook* Add(int kind, ENG_HookCallback callback, void* data, uint32_t key, uint32_t parameter);
    // Removes one hook; safe from inside a running hook (the record is then
    // unlinked when the run ends).
    void Remove(int kind, ENG_Hook* hook);
    // Removes every hook of every kind with this key and parameter.
    void RemoveMatching(uint32_t key, uint32_t parameter);
    void Run(int kind, SCR_Stock* stock);
    ENG_Hook* First(int kind) const;
    void Clear();

private:
    void Sweep(int kind);

    ENG_Hook* m_heads[ListCount] = {};
    int m_running = 0;
    bool m_dirty[ListCount] = {};
};

// On the running kernel's lists (nothing when there is no kernel).
ENG_Hook* ENG_AddHook(int kind, ENG_HookCallback callback, void* data, uint32_t key, uint32_t parameter);
void ENG_RemoveHook(int kind, ENG_Hook* hook);
void ENG_RunHooks(int kind, SCR_Stock* stock);
