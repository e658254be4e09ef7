#pragma once

// World lists (".wol"), world groups (".wog"), the world file reader and
// the load requests: synchronous, or in the background on the loading
// thread with a state step that the main thread runs once per frame.

#include <atomic>
#include <unordered_set>
#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"

struct World;

// A key list shared through the loader service under its own key (0 for a
// list built from keys at run time). Entries of kind 2 or 3 name a nested
// list, which is requested into the entry's nested slot.
struct WOR_WorldList {
    uint32_t key = 0;
    std::vector<ResourceEntry> entries;
    std::vector<WOR_WorldList*> nested;  // one slot per entry; null when not a list or not loaded

    bool NonEmpty() const { return !entries.empty(); }
};

constexpr uint32_t WOR_KindNestedList = 2;
constexpr uint32_t WOR_KindNestedGroup = 3;
inline bool WOR_IsNestedKind(uint32_t kind) { return kind == 2 || kind == 3; }

// Nested lists deeper than this are passed over (they would loop or
// exhaust the stack).
constexpr int WOR_MaxListDepth = 64;

// Depth first over a list and its nested lists, each key once.
class WOR_WorldListIterator {
public:
    explicit WOR_WorldListIterator(const WOR_WorldList* list);
    bool HasMore() const;
    const ResourceEntry* Current() const;
    void Advance();

private:
    struct Level {
        const WOR_WorldList* list;
        uint32_t position;
    };
    void Settle();
    void Step();
    bool Seen(uint32_t key) const;

    std::vector<Level> m_path;  // the nested iterators, outermost first
    std::unordered_set<uint32_t> m_yielded;
    std::unordered_set<const WOR_WorldList*> m_entered;
};

WOR_WorldList* WOR_NewWorldList(const ResourceEntry* entries, uint32_t count);
WOR_WorldList* WOR_BuildWorldList(const uint32_t* keys, uint32_t count);
void* WOR_ReadWorldList(loa::LoadRequest* request);  // loader callback
void WOR_ReleaseWorldList(WOR_WorldList* list);

// The ".wor" reader (loader callback; its name is the label of each request).
void* WOR_LoadWorldCallback(loa::LoadRequest* request);

// ---- requests: 1 taken, 0 refused ----
int32_t WOR_RequestWorldLoad(uint32_t key, bool async, bool keep, uint32_t extraKey, const uint32_t* mask,
                             uint32_t maskCount);
int32_t WOR_RequestWorldLoadKeys(const uint32_t* keys, uint32_t count, bool async, bool keep, uint32_t extraKey,
                                 const uint32_t* mask, uint32_t maskCount);
int32_t WOR_LoadList(uint32_t key, bool async);
int32_t WOR_LoadListMask(uint32_t key, bool async, const uint32_t* mask, uint32_t maskCount);
int32_t WOR_PreloadGroup(uint32_t key, uint32_t extraKey);
int32_t WOR_PreloadListAndKeepCurrentWorldUntilLoaded(uint32_t key);
int32_t WOR_LoadGroupAppendMode(uint32_t key);
int32_t WOR_LoadDynamicGroup(const uint32_t* keys, uint32_t count, bool async);
inline int32_t WOR_LoadGroup(uint32_t key, bool async) { return WOR_LoadList(key, async); }
inline int32_t WOR_PreloadGroupAndKeepCurrentWorldUntilLoaded(uint32_t key) {
    return WOR_PreloadListAndKeepCurrentWorldUntilLoaded(key);
}

// ---- control ----
void WOR_FlushList();
void WOR_CancelPreload();
inline void WOR_CancelLoad() { WOR_CancelPreload(); }
void WOR_ForceCancelPreload();
inline void WOR_ForceCancelLoad() { WOR_ForceCancelPreload(); }
// 0 no background load, 2 done and waiting for flush or cancel, 1 otherwise.
int32_t WOR_GetLoadState();
inline int32_t WOR_IsLoading() { return WOR_GetLoadState(); }
void WOR_PumpLoadState();
void WOR_MaxAsyncDelObjSet(uint32_t n);

// ---- steps, for the kernel and tests ----
bool WOR_LoadNow();
void WOR_LoadWorldList();
void WOR_FinishLoad(bool fromFlush, bool unchangedLists);
void WOR_MarkKeptObjects(bool on);
void WOR_StartLoadedWorlds();
void WOR_UpdateAllBounds(uint32_t refreshFlags);
void WOR_UpdateAllSectors();
// Destroys the worlds of an unfinished load (the slots behind the started ones).
void WOR_ReleasePendingWorlds();
// Releases the lists of the load state (current, previous, extra).
void WOR_ReleaseLoadLists();
void WOR_FreeLoadState();

constexpr uint32_t WOR_MaxPendingWorlds = 2048;
constexpr uint32_t WOR_DefaultAsyncDestroyLimit = 50;

enum class WOR_Step : uint8_t { None, Prepare, Destroy, AwaitFlush };

struct WOR_LoadState {
    bool appendMode = false;
    bool loading = false;  // a background load is in progress
    bool keep = false;
    std::atomic<bool> flushRequest{false};
    std::atomic<bool> cancelRequest{false};
    bool threadRunning = false;
    WOR_WorldList* currentList = nullptr;
    WOR_WorldList* previousList = nullptr;
    WOR_WorldList* extraList = nullptr;
    std::vector<uint32_t> extraKeys, previousKeys, requestedKeys;
    uint32_t asyncDestroyLimit = WOR_DefaultAsyncDestroyLimit;
    std::atomic<int> turn{2};  // 2: the loading thread may run; 1: the main thread's step
    std::atomic<WOR_Step> step{WOR_Step::None};
    std::vector<uint32_t> pendingKeys;
    std::vector<uint32_t> mask;
    bool listRefused = false;  // the loading thread could not build a usable list
};

WOR_LoadState* WOR_GetLoadStateRecord();  // created on first use
