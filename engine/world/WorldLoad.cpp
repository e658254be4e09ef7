// World lists, the world file reader and the load requests with their
// background state machine.

#include "world/WorldLoad.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <unordered_set>

#include "anim/animation/ObjectRead.h"
#include "bigfile/BigFile.h"
#include "core/Ptr32.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "kernel/LoadingThread.h"
#include "kernel/Shell.h"
#include "kernel/Wiring.h"
#include "platform/UserManager.h"
#include "render/scene/LightingPreset.h"
#include "render/device/Renderer.h"
#include "world/Bounds.h"
#include "world/DataReader.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/RenderParamBlender.h"
#include "world/Sectors.h"
#include "world/TextList.h"
#include "world/World.h"
#include "world/WorldLog.h"
#include "world/WorldPasses.h"
#include "world/WorldServices.h"

namespace {

// First word of a format 0 or 1 payload that carries a version; any other first word means version
// 0.
constexpr uint32_t kMarker = 0xC0DEC0DE;
constexpr const char* kWorldLabel = "WOR::p_Callback_LoadWorld";

WOR_LoadState* g_state = nullptr;  // one per process, like the kernel

// Runs after the world's component requests, before anything walks them.
void* CheckLoadedComponents(loa::LoadRequest* request) {
    if (auto* w = wor::UserData<World>(request)) MDF_DropObjectSlots(w->components.data(), w->components.size());
    return nullptr;
}

// ---------------------------------------------------------------- helpers

bool MaskKeeps(const std::vector<uint32_t>& mask, uint32_t position) {
    // A mask that is empty or too short keeps what it does not cover: {1, 0} keeps position 0,
    // drops position 1 and keeps position 2 and everything after it.
    return mask.empty() || position >= mask.size() || mask[position] != 0;
}

bool IsListKey(uint32_t key) { return wor::HasExtension(key, ".wol") || wor::HasExtension(key, ".wog"); }

// Position of key among the list's yielded entries, or -1.
int64_t FindInList(const WOR_WorldList* list, uint32_t key) {
    // The count runs over what the iterator yields, nested lists flattened and repeats left out.
    // WOR_CollectWorldKeys numbers the entries the same way, so one mask fits both.
    if (!list) return -1;
    int64_t j = 0;
    for (WOR_WorldListIterator it(list); it.HasMore(); it.Advance(), ++j) {
        if (it.Current()->key == key) return j;
    }
    return -1;
}

bool WorldStays(const WOR_WorldList* list, uint32_t key, const std::vector<uint32_t>& mask) {
    const int64_t j = FindInList(list, key);
    // The test for -1 must come first: cast to unsigned it would lie beyond every mask, and
    // MaskKeeps would keep a world that is not listed at all.
    return j >= 0 && MaskKeeps(mask, static_cast<uint32_t>(j));
}

// Distinct world keys a list names (an upper bound of the worlds to read).
uint32_t CountWorldKeys(const WOR_WorldList* list) {
    // Neither the mask nor the worlds already loaded are taken off, so a request can be refused
    // although fewer worlds would really be read.
    uint32_t n = 0;
    for (WOR_WorldListIterator it(list); it.HasMore(); it.Advance()) {
        const ResourceEntry* e = it.Current();
        if (e->key != 0 && wor::HasExtension(e->key, ".wor")) ++n;
    }
    return n;
}

bool ListTooLarge(const WOR_WorldList* list) {
    const uint32_t n = CountWorldKeys(list);
    if (n <= WOR_MaxPendingWorlds) return false;
    WOR_Log("[ViD] World request names %u worlds; at most %u can be loaded at once. Request refused.\n", n,
            WOR_MaxPendingWorlds);
    return true;
}

void WOR_UnloadUnlistedWorlds(bool lookup, const std::vector<uint32_t>& mask, const WOR_WorldList* list,
                          const WOR_WorldList* previous, bool fromRequest) {
    // With lookup false no list is asked and every started world goes. Otherwise a world stays
    // when list, or previous if given, names it and the mask keeps its position.
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    bool unloaded = false;
    // The index moves on only past a world that stays. A removed world's slot is filled from the
    // end and looked at again: with three started worlds and slot 0 removed, slot 2 moves to 0,
    // slot 2 becomes null, the count drops to 2 and i stays 0.
    for (int32_t i = 0; i < k->startedWorldCount;) {
        World* w = k->worldTable[i];
        bool stays = false;
        if (w && lookup) {
            stays = WorldStays(list, w->key, mask);
            if (!stays && previous) stays = WorldStays(previous, w->key, mask);
        }
        if (stays) {
            ++i;
            continue;
        }
        if (w && w == k->currentWorld) {
            // Cleared before the world is destroyed, so the kernel does not point at freed memory.
            // The blender flag makes WOR_FinishLoad choose a new current world even though the
            // fallback below may have set one in between.
            k->currentWorld = nullptr;
            if (k->blender) k->blender->useDefault = true;
        }
        WOR_DestroyWorld(w, fromRequest);
        unloaded = unloaded || w;
        const int32_t last = k->startedWorldCount - 1;
        k->worldTable[i] = k->worldTable[last];
        k->worldTable[last] = nullptr;
        k->startedWorldCount = last;
        // Slots of a load in progress sit behind the started ones; the hole
        // left among them is dropped when the table is compacted.
        if (k->worldSlotCount == last + 1) k->worldSlotCount = last;
    }
    if (!fromRequest) WOR_MarkKeptObjects(false);
    if (k->startedWorldCount > 0 && !k->currentWorld) k->currentWorld = k->worldTable[k->startedWorldCount - 1];
    // Called once after the whole walk, however many worlds went, and not at all when only null
    // slots were removed.
    if (unloaded && ENG_Wired().soundWorldUnloaded) ENG_Wired().soundWorldUnloaded();
}

void WOR_CollectWorldKeys(WOR_LoadState* s, const WOR_WorldList* list) {
    EngineKernel* k = ENG_GetKernel();
    // New worlds take the slots directly behind the started ones, so the slot count starts again
    // from there.
    k->worldSlotCount = k->startedWorldCount;
    s->pendingKeys.clear();
    if (!list) return;
    uint32_t i = 0;
    // i advances for skipped entries too, bad keys and loaded worlds included; otherwise the mask
    // would slip by one for everything behind them.
    for (WOR_WorldListIterator it(list); it.HasMore(); it.Advance(), ++i) {
        const uint32_t key = it.Current()->key;
        if (key == 0) continue;
        if (!wor::HasExtension(key, ".wor")) {
            WOR_Log("[ViD]ERR4010: Key $k%08X in world group $k%08X is not a valid world file.\n", key, list->key);
            continue;
        }
        if (!MaskKeeps(s->mask, i) || wor::Find(key)) continue;
        if (s->pendingKeys.size() >= WOR_MaxPendingWorlds) {
            WOR_Log("[ViD] World request names more than %u worlds to read; the rest are not loaded.\n",
                    WOR_MaxPendingWorlds);
            break;
        }
        s->pendingKeys.push_back(key);
    }
}

void WOR_PrepareLists(WOR_LoadState* s, bool fromRequest) {
    WOR_ClearSpatialTree();
    // fromRequest also serves as the lookup switch: a synchronous load unloads every started
    // world, a background load only the unlisted ones. Unloading has to come before the keys are
    // collected, because a world still loaded at that point is skipped there and would then be
    // missing after the unload.
    WOR_UnloadUnlistedWorlds(fromRequest, s->mask, s->currentList, s->keep ? s->previousList : nullptr, fromRequest);
    WOR_CollectWorldKeys(s, s->currentList);
}

void WOR_LoadTextureSets(int32_t from) {
    EngineKernel* k = ENG_GetKernel();
    for (int32_t i = from; i < k->worldSlotCount; ++i) {
        World* w = k->worldTable[i];
        if (!w) continue;
        wor::OpenContainer(w->key, 1);
        wor::CloseContainer();
    }
}

void WOR_PrefetchWorldTexts(int32_t from) {
    EngineKernel* k = ENG_GetKernel();
    for (int32_t i = from; i < k->worldSlotCount; ++i) {
        World* w = k->worldTable[i];
        if (!w) continue;
        // The loop walks a copy, so it stays valid if the calls change the world's list. The list
        // is emptied afterwards, which keeps a later call from preparing the same components
        // again.
        for (MDF* c : std::vector<MDF*>(w->textComponents)) {
            TXT_PrefetchVoices(static_cast<TXT*>(c));
            TXT_BuildDistinctStrings(static_cast<TXT*>(c));
        }
        w->textComponents.clear();
    }
}

void WOR_RegisterWorldObjects(bool fromFlush, bool unchanged) {
    EngineKernel* k = ENG_GetKernel();
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    const bool append = g_state && g_state->appendMode;
    // Objects that were there before a background load carry the kept mark, in append mode also
    // the collected one. They keep their registered flag and are not registered a second time on a
    // flush.
    auto skipped = [append](const OBJ* o) {
        return (o->status & OBJ_S_KeptAcrossLoad) || (append && (o->status & OBJ_S_Collected));
    };
    for (int32_t i = 0; i < k->startedWorldCount; ++i) {
        World* w = k->worldTable[i];
        for (OBJ* o : w->objects)
            if (o && !skipped(o)) o->status &= ~OBJ_S_Registered;
    }
    // A synchronous load frees the lists and registers every object anew. A flush frees them only
    // when the set of worlds may have changed; an unchanged one leaves the lists and just adds the
    // new objects.
    if (!fromFlush)
        WOR_FreeObjectLists(false);
    else if (!unchanged)
        WOR_FreeObjectLists(true);
    for (int32_t i = 0; i < k->startedWorldCount; ++i) {
        World* w = k->worldTable[i];
        for (OBJ* o : w->objects)
            if (o && (!fromFlush || !skipped(o))) WOR_RegisterObject(o);
    }
}

void RegisterPendingObjects() {
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return;
    std::vector<OBJ*> pending;
    // The list is swapped out first, so objects queued while these are being registered land in
    // the fresh list and do not disturb the loop.
    pending.swap(s->pendingRegistration.items);
    for (OBJ* o : pending)
        if (o) WOR_RegisterObject(o);
}

// ---------------------------------------------------------------- state steps

void WOR_StepPrepare(WOR_LoadState* s);
void WOR_StepDestroyAsync(WOR_LoadState* s);
void WOR_StepAwaitFlush(WOR_LoadState* s);

// Runs one step of the background load for the caller of WOR_PumpLoadState or
// WOR_ForceCancelPreload. Both call it only while turn is 1; the step itself chooses the next step
// and, when its work is done, gives the turn back by setting 2.
void WOR_RunStateStep(WOR_LoadState* s) {
    switch (s->step.load()) {
        case WOR_Step::Prepare: WOR_StepPrepare(s); break;
        case WOR_Step::Destroy: WOR_StepDestroyAsync(s); break;
        case WOR_Step::AwaitFlush: WOR_StepAwaitFlush(s); break;
        case WOR_Step::None: break;
    }
}

// The loading thread waits for its turn with the engine mutex given up.
void WaitForTurn(WOR_LoadState* s) {
    while (s->turn.load() != 2) ENG_SleepWithoutEngineMutex(std::chrono::microseconds(200));
}

// Body of the loading thread. It builds the lists, hands over with turn 1 so that the pumping side
// can run Prepare and Destroy, and waits. When Destroy sets turn 2 it reads and initialises the
// worlds, then hands over again and ends; everything after that happens in AwaitFlush on the
// pumping side.
void WOR_LoadingThreadMain(void* context) {
    auto* s = static_cast<WOR_LoadState*>(context);
    // While this thread runs, a fatal error first gets the engine mutex
    // given up (unless the read hook already gave it up).
    const FatalErrorHandler listener(
        [](void*) {
            ENG_YieldEngineMutexUnlessGivenUp();
            return true;
        },
        nullptr);
    // Build lists
    WOR_ReleaseWorldList(s->currentList);
    s->currentList = WOR_BuildWorldList(s->requestedKeys.data(), static_cast<uint32_t>(s->requestedKeys.size()));
    // With keep set, the previous request's list is built again so that Prepare leaves its worlds
    // running while the new ones are read. They are checked against the new list only at the
    // flush.
    if (s->keep && !s->previousKeys.empty())
        s->previousList = WOR_BuildWorldList(s->previousKeys.data(), static_cast<uint32_t>(s->previousKeys.size()));
    if (!s->currentList || ListTooLarge(s->currentList)) {
        if (!s->currentList) WOR_Log("[ViD] Background world request names no world list or group.\n");
        // Nothing has been unloaded yet, so a refused request skips Prepare and goes straight to
        // AwaitFlush, which only has to put the keys back.
        s->listRefused = true;
        s->step = WOR_Step::AwaitFlush;
        s->turn = 1;
        return;
    }
    // The step is stored before the turn. The other side looks at the turn first, and in the
    // opposite order it could run a stale step.
    s->step = WOR_Step::Prepare;
    s->turn = 1;
    WaitForTurn(s);
    // Read worlds
    EngineKernel* k = ENG_GetKernel();
    // Taken only after the wait, since Prepare may have unloaded worlds and lowered the count. The
    // new worlds start at this slot.
    const int32_t from = k->startedWorldCount;
    WOR_LoadWorldList();
    // Only the initialisation happens on this thread; the start passes follow in WOR_FinishLoad at
    // the flush.
    WOR_StartLoadedWorlds();
    WOR_LoadTextureSets(from);
    WOR_PrefetchWorldTexts(from);
    // The extra keys name the worlds that may stay at the flush when keep is off. Their list is
    // needed no earlier than that.
    if (!s->extraKeys.empty())
        s->extraList = WOR_BuildWorldList(s->extraKeys.data(), static_cast<uint32_t>(s->extraKeys.size()));
    s->step = WOR_Step::AwaitFlush;
    s->turn = 1;
}

// First step on the pumping side. It unloads what neither list wants and collects the keys, which
// the loading thread reads only after it has the turn again.
void WOR_StepPrepare(WOR_LoadState* s) {
    WOR_PrepareLists(s, true);
    if (!s->appendMode) {
        ENG_RebuildVisibilitySectors();
        WOR_UpdateAllSectors();
        WOR_UpdateAllBounds(0x81);
    }
    WOR_RequestSpatialRebuild();
    s->step = WOR_Step::Destroy;
}

// Repeated on every pump until no object waits. With a limit of 2 and five objects due, the runs
// destroy 2, 2 and 1, and the third goes on to the end. An object with countdown 2 is counted down
// in two runs and destroyed in the third. Limit 0 means no limit.
void WOR_StepDestroyAsync(WOR_LoadState* s) {
    OBJ_KernelState* ks = WOR_Objects();
    bool waited = false, cut = false;
    uint32_t destroyed = 0;
    if (ks) {
        std::vector<OBJ*>& list = ks->asyncDestroy.items;
        for (size_t i = 0; i < list.size(); ++i) {
            OBJ* o = list[i];
            if (!o) continue;
            if (o->destroyCountdown != 0) {
                --o->destroyCountdown;
                waited = true;
                continue;
            }
            // Emptied first, because the next run walks the same list from the start and must not
            // meet a destroyed object.
            list[i] = nullptr;
            OBJ_Destroy(o, true, true);
            ++destroyed;
            if (s->asyncDestroyLimit != 0 && destroyed >= s->asyncDestroyLimit) {
                cut = true;
                break;
            }
        }
    }
    if (waited || cut) return;
    if (ks) ks->asyncDestroy.Clear();
    // The objects registered now are the old ones. They are marked before the loading thread gets
    // the turn, so that the flush can tell them from the objects it brings in.
    WOR_MarkKeptObjects(true);
    s->step = WOR_Step::None;
    s->turn = 2;
}

// Common end of every background request, whether flushed, cancelled or refused. Until
// threadRunning is false here no new request is taken; turn 2 leaves WOR_PumpLoadState with
// nothing to do.
void FinishRequest(WOR_LoadState* s) {
    s->mask.clear();
    if (s->threadRunning) {
        ENG_StopLoadingThread();
        s->threadRunning = false;
    }
    s->step = WOR_Step::None;
    s->turn = 2;
}

void WOR_StepAwaitFlush(WOR_LoadState* s) {
    // The loaded worlds stay unstarted behind the started ones until a flush or a cancel is asked
    // for, for as many pumps as that takes.
    if (!s->flushRequest && !s->cancelRequest) return;
    if (s->listRefused) {
        // Nothing of the request happened: put the previous request back.
        WOR_ReleaseWorldList(s->currentList);
        s->currentList = nullptr;
        WOR_ReleaseWorldList(s->previousList);
        s->previousList = nullptr;
        // Only the keys come back; the list that belonged to them was released when the loading
        // thread began to build this one.
        s->requestedKeys = s->previousKeys;
        s->previousKeys.clear();
        s->extraKeys.clear();
        s->loading = s->keep = s->appendMode = false;
        s->flushRequest = s->cancelRequest = false;
        s->listRefused = false;
        FinishRequest(s);
        return;
    }
    WOR_RunRefreshList();
    s->flushRequest = false;
    // If both a flush and a cancel were asked for, the cancel wins.
    const bool cancel = s->cancelRequest;
    // Worked out here because extraKeys and keep, on which it rests, are cleared further down,
    // before WOR_FinishLoad runs.
    const bool unlistedCheck = !s->extraKeys.empty() || s->keep;
    if (cancel) {
        WOR_ReleasePendingWorlds();
        WOR_MarkKeptObjects(s->keep);
        if (OBJ_KernelState* ks = WOR_Objects()) ks->pendingRegistration.Clear();
        // With keep, Prepare spared the worlds of the previous request, so its keys describe what
        // is loaded once more.
        if (s->keep) s->requestedKeys = s->previousKeys;
    }
    // Only started worlds are checked. The new ones still sit behind the started count and cannot
    // be unloaded here, which is why this comes before WOR_FinishLoad.
    if (unlistedCheck && !cancel)
        WOR_UnloadUnlistedWorlds(true, s->mask, s->keep ? s->currentList : s->extraList, nullptr, false);
    WOR_ReleaseWorldList(s->extraList);
    s->extraList = nullptr;
    WOR_ReleaseWorldList(s->previousList);
    s->previousList = nullptr;
    s->extraKeys.clear();
    s->previousKeys.clear();
    // When true, WOR_FinishLoad leaves out the game reset and puts only the new worlds' objects in
    // their initial state.
    const bool unchanged = !unlistedCheck || s->appendMode;
    s->loading = false;
    s->keep = false;
    if (!cancel) {
        WOR_ClearSpatialTree();
        WOR_FinishLoad(true, unchanged);
    }
    s->cancelRequest = false;
    FinishRequest(s);
    // Cleared last: WOR_FinishLoad, WOR_RegisterWorldObjects and WOR_MarkKeptObjects all read the
    // mode from the state record during the finish.
    if (s->appendMode) {
        WOR_UpdateAllBounds(0x81);
        s->appendMode = false;
    }
}

void WOR_SetupRequest(WOR_LoadState* s, const uint32_t* keys, uint32_t count, bool async, bool keep, uint32_t extraKey,
                  const uint32_t* mask, uint32_t maskCount) {
    s->keep = keep;
    // The old keys must be saved before they are overwritten. A refused or cancelled request puts
    // them back, and with keep the loading thread builds the previous list from them.
    s->previousKeys = s->requestedKeys;
    s->requestedKeys.assign(keys, keys + count);
    s->extraKeys.clear();
    if (extraKey) s->extraKeys.push_back(extraKey);
    s->loading = async;
    s->mask.clear();
    if (mask && maskCount) s->mask.assign(mask, mask + maskCount);
    s->flushRequest = false;
    s->cancelRequest = false;
    s->threadRunning = false;
    s->listRefused = false;
}

bool WOR_StartAsyncLoad(WOR_LoadState* s) {
    // Step and turn are set before the thread starts, so a pump finds nothing to do until the
    // thread hands over for the first time.
    s->step = WOR_Step::None;
    s->turn = 2;
    s->threadRunning = true;
    if (!ENG_StartLoadingThread(WOR_LoadingThreadMain, s)) {
        WOR_Log("[ViD] The loading thread could not be started; background world load refused.\n");
        s->threadRunning = false;
        s->loading = false;
        s->requestedKeys = s->previousKeys;
        return false;
    }
    return true;
}

// Lists that name each other (directly or through others) would hold each
// other for ever; such back references are dropped once the lists arrived.
// Nested lists that did not load are reported here, once.
void BreakCycles(WOR_WorldList* root) {
    if (!root) return;
    struct Frame {
        WOR_WorldList* list;
        size_t next;
    };
    // Depth-first walk with its own stack; path holds the lists from the root down to the current
    // one. If A names B and B names A, the path is root, A, B when A turns up again, so B's
    // reference to A is cleared and released, and A's reference to B stays.
    std::vector<Frame> path{{root, 0}};
    std::unordered_set<const WOR_WorldList*> done;  // walked already: not again
    while (!path.empty()) {
        // This reference dies when path grows or shrinks, so it is not used after a push or a pop;
        // the next round takes a new one.
        Frame& f = path.back();
        if (f.next >= f.list->nested.size()) {
            done.insert(f.list);
            path.pop_back();
            continue;
        }
        const size_t i = f.next++;
        WOR_WorldList* n = f.list->nested[i];
        if (!n) {
            if (WOR_IsNestedKind(f.list->entries[i].info))
                WOR_Log("[ViD] World list $k%08X: nested list $k%08X did not load; passed over.\n", f.list->key,
                        f.list->entries[i].key);
            continue;
        }
        bool onPath = false;
        for (const Frame& p : path) onPath = onPath || p.list == n;
        if (onPath) {
            WOR_Log("[ViD] World list $k%08X names list $k%08X, which contains it; the reference is dropped.\n",
                    f.list->key, n->key);
            f.list->nested[i] = nullptr;
            wor::Release(n);  // never the last: the path holds it
            continue;
        }
        // A list reached by two routes is walked once. Without this, lists that share sub-lists
        // could double the work on each level.
        if (done.count(n)) continue;
        if (path.size() < static_cast<size_t>(WOR_MaxListDepth))
            path.push_back({n, 0});
        else
            WOR_Log("[ViD] World list $k%08X: lists nest deeper than %d; list $k%08X is passed over.\n", f.list->key,
                    WOR_MaxListDepth, n->key);
    }
}

}  // namespace

// ---------------------------------------------------------------- iterator

WOR_WorldListIterator::WOR_WorldListIterator(const WOR_WorldList* list) {
    if (!list) return;
    m_path.push_back({list, 0});
    m_entered.insert(list);
    // Moves past leading nested lists to the first plain entry. Its key is recorded here, because
    // Advance records only the ones it moves to.
    Settle();
    if (HasMore()) m_yielded.insert(Current()->key);
}

bool WOR_WorldListIterator::HasMore() const { return !m_path.empty(); }

const ResourceEntry* WOR_WorldListIterator::Current() const {
    if (m_path.empty()) return nullptr;
    // Settle leaves either an empty path or a top position inside its list, so this index is valid
    // whenever HasMore is true.
    const Level& top = m_path.back();
    return &top.list->entries[top.position];
}

bool WOR_WorldListIterator::Seen(uint32_t key) const { return m_yielded.count(key) != 0; }

void WOR_WorldListIterator::Settle() {
    // Runs until the top stands on a plain entry or the path is empty. For a list of group G and
    // world w3, with G holding w1 and w2, it enters G and stops at w1; after w2 the position
    // passes G's end, G is popped, the outer position moves on and w3 comes up.
    while (!m_path.empty()) {
        Level& top = m_path.back();
        if (top.position >= top.list->entries.size()) {
            m_path.pop_back();
            if (!m_path.empty()) ++m_path.back().position;
            continue;
        }
        const ResourceEntry& e = top.list->entries[top.position];
        if (!WOR_IsNestedKind(e.info)) return;
        const WOR_WorldList* nested =
            top.position < top.list->nested.size() ? top.list->nested[top.position] : nullptr;
        // A nested list that did not load, that loops or that nests too deep
        // is passed over (reported once, when the lists arrived). A list met
        // again has yielded all its keys already: it is not walked twice, so
        // lists that share sub-lists cannot make the walk explode.
        if (!nested || m_path.size() >= static_cast<size_t>(WOR_MaxListDepth) || !m_entered.insert(nested).second) {
            ++top.position;
            continue;
        }
        // The push may move the stack's storage, so top and e are not touched after it; the loop
        // fetches them again.
        m_path.push_back({nested, 0});
    }
}

void WOR_WorldListIterator::Step() {
    if (m_path.empty()) return;
    ++m_path.back().position;
    Settle();
}

void WOR_WorldListIterator::Advance() {
    // Step stops at repeats as well, so they are filtered here: entries a, b, a, c come out as a,
    // b, c.
    Step();
    while (HasMore() && Seen(Current()->key)) Step();
    if (HasMore()) m_yielded.insert(Current()->key);
}

// ---------------------------------------------------------------- lists

WOR_WorldList* WOR_NewWorldList(const ResourceEntry* entries, uint32_t count) {
    auto* list = new (std::nothrow) WOR_WorldList;
    if (!list) return nullptr;
    list->entries.assign(entries, entries + count);
    // Sized once before anything is queued: each request holds the address of its slot, and
    // growing the vector later would leave those addresses dangling.
    list->nested.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (WOR_IsNestedKind(entries[i].info))
            wor::QueueLoad(entries[i].key, nullptr, reinterpret_cast<void**>(&list->nested[i]), WOR_ReadWorldList,
                           nullptr);
    }
    return list;
}

void* WOR_ReadWorldList(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(key, "World list", reader, header);
    if (!stream) return nullptr;
    WOR_WorldList* list = WOR_NewWorldList(header.GetEntries(), header.GetEntryCount());
    // The key tells WOR_ReleaseWorldList that the loader service counts references to this list. A
    // root made by WOR_BuildWorldList gets none and belongs to its holder alone.
    if (list) list->key = key;
    wor::CloseEntry(stream);
    return list;
}

WOR_WorldList* WOR_BuildWorldList(const uint32_t* keys, uint32_t count) {
    // Makes a root list with one nested entry per usable key, so that one iterator covers a
    // request of several lists. The result is null when no key is usable; a list that merely
    // failed to load still gives a root, with an empty slot.
    if (!keys) return nullptr;
    std::vector<ResourceEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsListKey(keys[i])) {
            WOR_Log("[ViD] Key $k%08X is neither a world list nor a world group; skipped.\n", keys[i]);
            continue;
        }
        ResourceEntry e;
        e.key = keys[i];
        e.flags = 0;
        e.info = WOR_KindNestedGroup;
        entries.push_back(e);
    }
    if (entries.empty()) return nullptr;
    WOR_WorldList* list = WOR_NewWorldList(entries.data(), static_cast<uint32_t>(entries.size()));
    // Reads the whole tree of lists at once, since each list read queues its own nested ones. Only
    // then are the links complete enough to look for cycles.
    wor::ProcessRequests();
    BreakCycles(list);
    return list;
}

void WOR_ReleaseWorldList(WOR_WorldList* list) {
    // Iterative: a long chain of nested lists must not exhaust the stack.
    std::vector<WOR_WorldList*> todo;
    if (list) todo.push_back(list);
    while (!todo.empty()) {
        WOR_WorldList* l = todo.back();
        todo.pop_back();
        const bool last = l->key == 0 ? true : wor::Release(l);
        if (!last) continue;
        for (WOR_WorldList* n : l->nested)
            if (n) todo.push_back(n);
        delete l;
    }
}

// ---------------------------------------------------------------- world file

void* WOR_LoadWorldCallback(loa::LoadRequest* request) {
    UserManagerFocus focus;
    focus.Begin(13, nullptr);
    const uint32_t key = request->key;
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(key, "World", reader, header);
    if (!stream) return nullptr;
    WOR_DataReader r(reader);
    const uint32_t payloadEnd = header.GetPayloadStart() + header.GetPayloadSize();
    r.SetEnd(payloadEnd);

    const uint32_t format = header.GetFormat();
    // Formats from 2 on carry no version word and count as version 2. Older ones give it behind
    // the marker, together with four bytes that are skipped; version 0 has neither of the two
    // blocks skipped further down.
    uint32_t version = 2;
    if (format <= 1) {
        uint32_t lead = 0;
        r.U32(lead);
        version = 0;
        if (lead == kMarker) {
            r.U32(version);
            r.Skip(4);
        }
    }
    World* w = WOR_NewWorld();
    if (!w || !w->lightingPreset) {
        WOR_Log("[ViD] World $k%08X: out of memory.\n", key);
        if (w) WOR_FreeWorldRecord(w);
        wor::CloseEntry(stream);
        return nullptr;
    }
    w->key = key;
    focus.SetObject(w);
    bool ok = r.Ok();
    if (ok) {
        if (format >= 2) {
            for (ENG_Viewport& v : w->viewports)
                ok = ok && WOR_ReadViewport(r, v);
        } else {
            ok = WOR_ReadViewportCameras(w, r);
        }
    }
    // The preset reader sees the payload only, so that a damaged preset
    // cannot run into the entry table behind it. Sector data follows every
    // preset but a legacy one.
    uint32_t presetVersion = 0;
    if (ok) {
        BoundedStream payload(reader.GetStream(), payloadEnd);
        StreamReader presetReader(&payload, reader.Swap(), reader.GetListener());
        EngineKernel* k = ENG_GetKernel();
        if (!w->lightingPreset->Load(presetReader, &header, &presetVersion, k ? k->projectId : 1)) {
            WOR_Log("[ViD] World $k%08X: its lighting preset is refused; the world is not loaded.\n", key);
            WOR_FreeWorldRecord(w);
            wor::CloseEntry(stream);
            return nullptr;
        }
    }
    if (ok && presetVersion != 0) ok = WOR_ReadSectors(w, r);
    // The block is only stepped over: 3 records take 96 bytes. The count is checked and the
    // product formed in 64 bits, because a damaged count such as 0x10000000 times 32 would wrap to
    // 0 in 32 bits.
    if (ok && version == 1) {
        uint32_t n = 0;
        ok = r.U32(n) && r.Fits(n, 32) && r.Skip(uint64_t(n) * 32);
    } else if (ok && version >= 2) {
        uint32_t n = 0;
        ok = r.Skip(4) && r.U32(n);
        // Each group is a count, that many 12-byte records and 16 bytes more, so a count of 2
        // means 4 + 24 + 16 = 44 bytes. The loop stops at the first failed read, however large n
        // claims to be.
        for (uint32_t i = 0; ok && i < n; ++i) {
            uint32_t m = 0;
            ok = r.U32(m) && r.Fits(m, 12) && r.Skip(uint64_t(m) * 12) && r.Skip(16);
        }
    }
    uint32_t componentListKey = 0;
    if (ok) ok = r.U32(componentListKey);
    if (!ok) {
        WOR_Log("[ViD] World $k%08X: payload is cut short or damaged; the world is not loaded.\n", key);
        WOR_FreeWorldRecord(w);
        wor::CloseEntry(stream);
        return nullptr;
    }

    // Copy the entry table before the stream goes back.
    std::vector<ResourceEntry> objectEntries(header.GetEntries(), header.GetEntries() + header.GetEntryCount());
    wor::CloseEntry(stream);

    std::vector<ResourceEntry> componentEntries;
    // Key 0 means no component list. One that is absent or damaged costs the world its components,
    // not its load.
    if (componentListKey != 0) {
        if (Stream* cs = wor::OpenEntry(componentListKey)) {
            StreamReader creader(cs, false);
            ResourceHeader ch;
            if (ch.Read(creader) != 0)
                componentEntries.assign(ch.GetEntries(), ch.GetEntries() + ch.GetEntryCount());
            else
                WOR_Log("[ViD] World $k%08X: component list $k%08X is damaged.\n", key, componentListKey);
            wor::CloseEntry(cs);
        }
    }

    // Full size before the first request, as each request keeps the address of its slot. The same
    // holds for the objects below.
    w->components.assign(componentEntries.size(), nullptr);
    focus.End();
    for (size_t i = 0; i < componentEntries.size(); ++i) {
        QeLUserManagerImplementation::NotifyEvent8(componentEntries[i].key);
        // The low 16 bits of info are the type number: 0x00020005 looks up type 5. A type without
        // a record or prototype leaves its slot null.
        const ViD_EngineTypeRecord* rec = ViD_FindEngineType(componentEntries[i].info & 0xFFFFu);
        MDF* proto = rec ? rec->prototype : nullptr;
        if (proto) proto->RequestLoad(nullptr, componentEntries[i].key, &w->components[i]);
    }
    if (!componentEntries.empty())
        if (loa::Interface* loader = loa::GetInterface())
            loader->QueueLoad(0, nullptr, CheckLoadedComponents, "WOR_CheckLoadedComponents", PTR32_Encode(w),
                              loa::kCallRequest);
    focus.Resume();

    size_t objectCount = 0;
    for (const ResourceEntry& e : objectEntries)
        if (!(e.flags & ResourceEntry::kPassOver)) ++objectCount;
    w->objects.assign(objectCount, nullptr);
    w->textComponents.reserve(10);
    // slot counts the entries that are kept, rank counts all of them. For a good object, a
    // passed-over entry, a bad one and a good one, the slots are 0, none, 1 and 2; slot 1 stays
    // null and the log names rank 2.
    size_t slot = 0;
    int rank = 0;
    const wor::Services services = wor::CurrentServices();
    // The entry table of a big data set is far bigger than the cache: the
    // entries of the objects ahead are fetched while this one is looked up.
    constexpr size_t kLookAhead = 8;
    // The first eight entries are fetched here and the loop fetches the one eight ahead, so each
    // is fetched once: with ten entries, 0 to 7 here, then 8 and 9 in the first two rounds.
    for (size_t j = 0; services.big && j < std::min(kLookAhead, objectEntries.size()); ++j)
        services.big->PrefetchEntry(objectEntries[j].key);
    for (size_t j = 0; j < objectEntries.size(); ++j) {
        const ResourceEntry& e = objectEntries[j];
        if (services.big && j + kLookAhead < objectEntries.size())
            services.big->PrefetchEntry(objectEntries[j + kLookAhead].key);
        if (e.flags & ResourceEntry::kPassOver) {
            ++rank;
            continue;
        }
        if (wor::HasExtension(services, e.key, ".obj")) {
            wor::QueueLoad(services, e.key, w, reinterpret_cast<void**>(&w->objects[slot]), OBJ_ReadObject,
                           "OBJ_ReadObject");
        } else {
            WOR_Log("[ViD]ERR5062: World $k%08X contains a bad object in its list (rank %d)\n", key, rank);
        }
        ++slot;
        ++rank;
    }
    focus.MarkDone();
    // The objects are only queued at this point; WOR_LoadWorldList has them read by the same
    // ProcessRequests call that brought the world.
    return w;
}

// ---------------------------------------------------------------- state record

void WOR_ReleasePendingWorlds() {
    EngineKernel* k = ENG_GetKernel();
    for (int32_t i = k->startedWorldCount; i < k->worldSlotCount; ++i) {
        WOR_DestroyWorld(k->worldTable[i], false);
        k->worldTable[i] = nullptr;
    }
    k->worldSlotCount = k->startedWorldCount;
}

WOR_LoadState* WOR_GetLoadStateRecord() {
    if (!g_state) g_state = new WOR_LoadState;
    // Set on every call, so a kernel that came up after the record was made learns of it too.
    if (EngineKernel* k = ENG_GetKernel()) k->worldLoad = g_state;
    return g_state;
}

void WOR_ReleaseLoadLists() {
    if (!g_state) return;
    WOR_ReleaseWorldList(g_state->currentList);
    g_state->currentList = nullptr;
    WOR_ReleaseWorldList(g_state->previousList);
    g_state->previousList = nullptr;
    WOR_ReleaseWorldList(g_state->extraList);
    g_state->extraList = nullptr;
}

void WOR_FreeLoadState() {
    if (!g_state) return;
    // The loading thread works on this record, so it has to be finished before the lists and the
    // record are freed.
    if (g_state->threadRunning) WOR_ForceCancelPreload();
    WOR_ReleaseLoadLists();
    if (EngineKernel* k = ENG_GetKernel())
        if (k->worldLoad == g_state) k->worldLoad = nullptr;
    delete g_state;
    g_state = nullptr;
}

// ---------------------------------------------------------------- requests

int32_t WOR_RequestWorldLoadKeys(const uint32_t* keys, uint32_t count, bool async, bool keep, uint32_t extraKey,
                                 const uint32_t* mask, uint32_t maskCount) {
    if (!ENG_GetKernel()) return 0;
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    // One request at a time; 0 tells the caller that nothing was taken or changed.
    if (s->loading || s->threadRunning || !keys || count == 0) return 0;
    // Caught here, a request without any list needs no thread and no flush to undo it. One list
    // key is enough; the others are skipped when the list is built.
    if (async) {
        bool anyList = false;
        for (uint32_t i = 0; i < count && !anyList; ++i) anyList = IsListKey(keys[i]);
        if (!anyList) {
            WOR_Log("[ViD] Background world request names no world list or group; refused.\n");
            return 0;
        }
    }
    TXT_BeginWorldLoad();
    WOR_SetupRequest(s, keys, count, async, keep, extraKey, mask, maskCount);
    if (async) return WOR_StartAsyncLoad(s) ? 1 : 0;
    return WOR_LoadNow() ? 1 : 0;
}

int32_t WOR_RequestWorldLoad(uint32_t key, bool async, bool keep, uint32_t extraKey, const uint32_t* mask,
                             uint32_t maskCount) {
    // The address of the parameter will do, since WOR_SetupRequest copies the keys and the mask
    // before the loading thread starts.
    return WOR_RequestWorldLoadKeys(&key, 1, async, keep, extraKey, mask, maskCount);
}

int32_t WOR_LoadList(uint32_t key, bool async) { return WOR_RequestWorldLoad(key, async, false, 0, nullptr, 0); }

int32_t WOR_LoadListMask(uint32_t key, bool async, const uint32_t* mask, uint32_t maskCount) {
    return WOR_RequestWorldLoad(key, async, false, 0, mask, maskCount);
}

int32_t WOR_PreloadGroup(uint32_t key, uint32_t extraKey) {
    // Started worlds that the new list does not name go before the reading. With an extra key,
    // those still left that it does not name go at the flush.
    return WOR_RequestWorldLoad(key, true, false, extraKey, nullptr, 0);
}

int32_t WOR_PreloadListAndKeepCurrentWorldUntilLoaded(uint32_t key) {
    return WOR_RequestWorldLoad(key, true, true, 0, nullptr, 0);
}

int32_t WOR_LoadGroupAppendMode(uint32_t key) {
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    // Without this return, a refusal below would clear the append mode of the request in progress.
    if (s->loading) return 0;
    s->appendMode = true;
    const int32_t taken = WOR_RequestWorldLoad(key, true, true, 0, nullptr, 0);
    if (!taken) s->appendMode = false;
    return taken;
}

int32_t WOR_LoadDynamicGroup(const uint32_t* keys, uint32_t count, bool async) {
    return WOR_RequestWorldLoadKeys(keys, count, async, true, 0, nullptr, 0);
}

// Only a flag, acted on once the step is AwaitFlush, so it may be set while worlds are still being
// read. Set before a request, it is lost, because WOR_SetupRequest clears it.
void WOR_FlushList() { WOR_GetLoadStateRecord()->flushRequest = true; }

void WOR_CancelPreload() {
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    // The loading thread does not look at this flag: it reads to the end, and the worlds are
    // released in AwaitFlush.
    if (s->loading) s->cancelRequest = true;
}

void WOR_ForceCancelPreload() {
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    if (!s->loading && !s->threadRunning) return;
    s->cancelRequest = true;
    // Does the pumping itself until FinishRequest has stopped the thread. While it is the loading
    // thread's turn, the sleep gives up the engine mutex so that the thread can get on.
    while (s->loading || s->threadRunning) {
        if (s->turn.load() == 1)
            WOR_RunStateStep(s);
        else
            ENG_SleepWithoutEngineMutex(std::chrono::microseconds(200));
    }
}

int32_t WOR_GetLoadState() {
    if (!g_state || !g_state->loading) return 0;
    // 2 means the loading thread is done and the load waits for a flush or cancel, a refused list
    // included; 1 means work is still going on, 0 that there is no background load.
    if (g_state->step.load() == WOR_Step::AwaitFlush && g_state->turn.load() == 1) return 2;
    return 1;
}

void WOR_PumpLoadState() {
    if (g_state && g_state->turn.load() == 1) WOR_RunStateStep(g_state);
}

void WOR_MaxAsyncDelObjSet(uint32_t n) { WOR_GetLoadStateRecord()->asyncDestroyLimit = n; }

// ---------------------------------------------------------------- synchronous load and finish

bool WOR_LoadNow() {
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    WOR_ReleaseWorldList(s->currentList);
    s->currentList = WOR_BuildWorldList(s->requestedKeys.data(), static_cast<uint32_t>(s->requestedKeys.size()));
    bool result = false;
    // All grounds for refusal are tested before WOR_PrepareLists, which unloads every started
    // world. After it the result is true even if single worlds fail to load.
    if (s->currentList && s->currentList->NonEmpty() && !ListTooLarge(s->currentList)) {
        WOR_PrepareLists(s, false);
        WOR_LoadWorldList();
        WOR_FinishLoad(false, false);
        result = true;
    } else if (!s->currentList) {
        WOR_Log("[ViD] World request names no world list or group; nothing is loaded.\n");
    }
    s->mask.clear();
    return result;
}

void WOR_LoadWorldList() {
    EngineKernel* k = ENG_GetKernel();
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    // One world at a time, so that its container is open while the world, its components and its
    // objects are read.
    for (uint32_t key : s->pendingKeys) {
        if (k->worldSlotCount >= ENG_MaxWorlds) {
            WOR_Log("[ViD] The world table is full; world $k%08X is not loaded.\n", key);
            break;
        }
        QeLUserManagerImplementation::NotifyWorldLoaded(key);
        wor::OpenContainer(key, 0);
        // The slot is taken before the read. If the world fails, it stays null, is passed over by
        // the later loops and is closed up in WOR_FinishLoad.
        const int32_t slot = k->worldSlotCount++;
        k->worldTable[slot] = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&k->worldTable[slot]), WOR_LoadWorldCallback,
                       kWorldLabel);
        wor::ProcessRequests();
        wor::CloseContainer();
    }
    s->pendingKeys.clear();
}

void WOR_StartLoadedWorlds() {
    EngineKernel* k = ENG_GetKernel();
    for (int32_t i = k->startedWorldCount; i < k->worldSlotCount; ++i) {
        World* w = k->worldTable[i];
        if (!w) continue;
        WOR_InitWorld(w);
        MDF_InitAllOfHolder(w);
    }
}

namespace {
// The game reset puts every object of the started worlds in its initial
// state (its components reinitialised) before they hear of the reset.
void ResetObjectsForGame(EngineKernel* k) {
    for (int32_t i = 0; i < k->startedWorldCount; ++i)
        if (World* w = k->worldTable[i])
            for (OBJ* o : w->objects)
                if (o) OBJ_ResetToInitialState(o);
}
}  // namespace

void WOR_FinishLoad(bool fromFlush, bool unchanged) {
    EngineKernel* k = ENG_GetKernel();
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    if (s->appendMode) unchanged = true;
    // Compact the new slots behind the started worlds.
    const int32_t firstNew = k->startedWorldCount;
    // Example: of two started worlds one was unloaded at the flush, and a new one waits in slot 2.
    // The started count is 1, slot 1 is null, and the new world moves to slot 1, which is also
    // firstNew.
    int32_t out = k->startedWorldCount;
    for (int32_t i = k->startedWorldCount; i < k->worldSlotCount; ++i) {
        World* w = k->worldTable[i];
        k->worldTable[i] = nullptr;
        if (w) k->worldTable[out++] = w;
    }
    k->startedWorldCount = out;
    k->worldSlotCount = out;
    if (out == 0) return;
    // The last world of the table becomes current, a newly loaded one if there is any. The blender
    // flag says that the current world was unloaded, so a stopgap chosen then is replaced as well.
    if (!k->currentWorld || (k->blender && k->blender->useDefault)) {
        k->currentWorld = k->worldTable[out - 1];
        if (k->blender) k->blender->useDefault = false;
    }
    WOR_DestroyDeferred();
    WOR_RegisterWorldObjects(fromFlush, unchanged);
    if (fromFlush) {
        RegisterPendingObjects();
        if (!s->appendMode) {
            Z3D_RendererLock lock;
            WOR_UpdateAllBounds(static_cast<uint32_t>(-2));
        }
        ENG_RebuildVisibilitySectors();
        WOR_RequestSpatialRebuild();
        // The kernel's world start: the start passes of the worlds this load
        // brought (they were initialised on the loading thread).
        for (int32_t i = firstNew; i < k->startedWorldCount; ++i) WOR_StartWorldPass1(k->worldTable[i]);
        // A loop of its own: every new world has been through the first pass before the second
        // begins for any of them.
        for (int32_t i = firstNew; i < k->startedWorldCount; ++i) WOR_StartWorldPass2(k->worldTable[i]);
        // When worlds may have gone, all started worlds are reset and get the third pass, not just
        // the new ones.
        if (!unchanged) {
            ResetObjectsForGame(k);
            for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_StartWorldPass3(k->worldTable[i]);
            ENG_ResetGame(1);
        } else {
            // No game reset follows: the loaded objects (and their group
            // members) are put in their initial state here, once each.
            for (int32_t i = firstNew; i < k->startedWorldCount; ++i)
                for (OBJ* o : k->worldTable[i]->objects)
                    if (o) WOR_AddToPendingInit(o);
            WOR_InitPendingObjects();
        }
        return;
    }
    // A synchronous load does not go through WOR_StartLoadedWorlds, so its worlds are initialised
    // here. The loops start at 0 because WOR_PrepareLists unloaded all the earlier ones.
    for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_InitWorld(k->worldTable[i]);
    for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_StartWorldPass1(k->worldTable[i]);
    for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_StartWorldPass2(k->worldTable[i]);
    RegisterPendingObjects();
    ENG_RebuildVisibilitySectors();
    WOR_RequestSpatialRebuild();
    WOR_LoadTextureSets(0);
    WOR_PrefetchWorldTexts(0);
    ResetObjectsForGame(k);
    for (int32_t i = 0; i < k->startedWorldCount; ++i) WOR_StartWorldPass3(k->worldTable[i]);
    ENG_ResetGame(0);
}

void WOR_MarkKeptObjects(bool on) {
    OBJ_KernelState* ks = WOR_Objects();
    if (!ks) return;
    const bool append = g_state && g_state->appendMode;
    // Destruction waits until the walk is over, so the loop does not depend on what OBJ_Destroy
    // does to the registered list.
    std::vector<OBJ*> collected;
    for (OBJ* o : ks->registered.items) {
        // Objects with a holder are neither marked nor destroyed here.
        if (!o || o->holder) continue;
        if (on) {
            o->status |= OBJ_S_KeptAcrossLoad;
            if (append)
                o->status |= OBJ_S_Collected;
            else if ((o->status & OBJ_S_Dynamic) && o->sourceKey && !wor::Find(o->sourceKey))
                collected.push_back(o);
        } else {
            o->status &= ~OBJ_S_KeptAcrossLoad;
            // Once the marks are taken off, every dynamic object without a holder goes. When they
            // are set, only those whose source is no longer loaded go. Append mode spares them
            // both times.
            if (!append && (o->status & OBJ_S_Dynamic)) collected.push_back(o);
        }
    }
    for (OBJ* o : collected) {
        if (OBJ_IsObjectKey(o->key)) o->key = 0;
        OBJ_Destroy(o, false, false);
    }
    if (on)
        WOR_FreeEmptyShells(false);
    else if (!append)
        WOR_FreeEmptyShells(true);
}
