#pragma once

// Kernel handle table: script-visible 32-bit handles of components and
// objects. A handle is the entry number (slot + 1024 x page) in its low 16
// bits and the entry's serial number in its upper 16 bits; releasing an
// entry advances its serial, so that handles kept from before never resolve
// again. Handle 0 is never given out.

#include <cstdint>
#include <memory>
#include <vector>

class MDF;

class ENG_HandleTable {
public:
    static constexpr uint32_t PageSize = 1024;
    static constexpr uint32_t MaxPages = 64;  // entry numbers fit in 16 bits

    ENG_HandleTable() = default;
    ENG_HandleTable(const ENG_HandleTable&) = delete;
    ENG_HandleTable& operator=(const ENG_HandleTable&) = delete;

    // Stores the target in a free entry and writes its handle into
    // handleWord; answers the handle, 0 when the table is full.
    uint32_t Alloc(void* target, uint32_t& handleWord);
    // Frees the entry of handleWord when it is in use for this target and
    // clears handleWord; nothing for handle 0 or a stale handle.
    void Release(void* target, uint32_t& handleWord);
    // The target of a live handle, else null.
    void* Resolve(uint32_t handle) const;
    uint32_t LiveCount() const { return m_live; }
    void Clear();

private:
    struct Entry {
        void* target = nullptr;
        int32_t nextFree = -1;
        uint16_t serial = 1;
        bool inUse = false;
    };
    Entry* EntryAt(uint32_t index) const;
    bool AddPage();

    std::vector<std::unique_ptr<Entry[]>> m_pages;
    int32_t m_freeHead = -1;
    uint32_t m_live = 0;
};

// The component's handle in the running kernel's table, written into its
// script-handle field (an existing handle is kept). 0 when there is no
// kernel or the table is full.
uint32_t ENG_AllocHandle(MDF* component);
void ENG_ReleaseHandle(MDF* component);
// The same for any other holder of a kernel handle (objects).
uint32_t ENG_AllocHandleFor(void* target, uint32_t& handleWord);
void ENG_ReleaseHandleFor(void* target, uint32_t& handleWord);
// The component or object of a live handle, else null.
void* ENG_ResolveHandle(uint32_t handle);
