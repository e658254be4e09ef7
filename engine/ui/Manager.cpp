/*
 * Runs the movies of the user interface: a table of movie slots, the players that show their
 * items, and the binding of players to objects in the world. VSK_FrameUpdate polls the loader,
 * delivers queued messages and then lets the manager rebind, forward input and tick; drawing and
 * the render-time tick are entered separately. A player may lack a movie, and a movie may lack a
 * slot, so both are tested before slot flags are read. The recursive mutex covers the world
 * objects and their bindings, which the render side also reads.
 */
#include "ui/Manager.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "core/Config.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/TextureResources.h"
#include "ui/Elements.h"
#include "ui/InputForwarder.h"
#include "ui/Object.h"
#include "ui/RendererBackEnd.h"
#include "ui/Service.h"
#include "world/Mdf.h"
#include "world/WorldServices.h"

namespace {

// VSK_GetManager creates the manager on demand; VSK_PeekManager does not, and returns null before
// that and after destruction.
VSK_Manager* g_manager = nullptr;
VSK_PollList* g_pollList = nullptr;

// 64 KiB chunks aligned to 64 KiB: twice the size is mapped and trimmed to
// the aligned chunk inside it.
constexpr size_t kChunk = 65536;
// If the mapping starts at 0x11000, the aligned chunk is 0x20000 to 0x30000: 0xF000 bytes are
// unmapped in front and 0x1000 behind. An aligned start trims nothing in front and a whole chunk
// behind.
void* ChunkAlloc(uintptr_t) {
    void* p = ::mmap(nullptr, kChunk * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (base + kChunk - 1) & ~uintptr_t(kChunk - 1);
    if (aligned > base) ::munmap(p, aligned - base);
    const uintptr_t end = base + kChunk * 2, chunkEnd = aligned + kChunk;
    if (end > chunkEnd) ::munmap(reinterpret_cast<void*>(chunkEnd), end - chunkEnd);
    return reinterpret_cast<void*>(aligned);
}
void ChunkFree(void* chunk, uintptr_t) {
    // The surplus was already unmapped by ChunkAlloc, so one chunk is all that remains to give
    // back.
    if (chunk) ::munmap(chunk, kChunk);
}
void* KitAlloc(size_t size, size_t alignment, uintptr_t, void*, void*) {
    // Running out of memory gives null, not an exception.
    return ::operator new(size, std::align_val_t(std::max<size_t>(alignment, 8)), std::nothrow);
}
void KitFree(void* block) {
    // Every kit block is aligned to at least 8: the aligned delete takes any of them.
    if (block) ::operator delete(block, std::align_val_t(8));
}

// The item's load: the whole payload of the key (the loader's completion).
void* LoadMovieItem(loa::LoadRequest* request) {
    auto* item = new (std::nothrow) VSK_MovieItem;
    if (!item) return nullptr;
    if (!VSK_ReadResource(request->key, item->bytes)) {
        delete item;
        return nullptr;
    }
    // The user data is the slot index that RequestItem passed along. The item keeps a pointer into
    // the slots vector, which is why GrowSlots has to set it again after a resize.
    if (g_manager && request->userData < g_manager->slots.size()) item->slot = &g_manager->slots[request->userData];
    return item;
}

}  // namespace

uint32_t VSK_RendererFrame() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->frameCounter : 0;
}

void VSK_DisplaySize(uint32_t& width, uint32_t& height) {
    width = height = 0;
    if (Z3D_GetRenderer()) Z3D_GetScreenSize(&width, &height);
    // One missing dimension replaces both: 1920 by 0 becomes 1280 by 720, not a mix of the two.
    if (width == 0 || height == 0) {
        width = 1280;
        height = 720;
    }
}

int32_t VSK_ProjectId() {
    const EngineKernel* k = ENG_GetKernel();
    return k ? k->projectId : 0;
}

// Fills payload with the bytes after the resource header. An empty payload is a success. The
// version is written only once the header has been read, so on an earlier failure the caller's
// value stays as it was.
bool VSK_ReadResource(uint32_t key, std::vector<uint8_t>& payload, uint32_t* dataVersion) {
    big::Interface* files = big::GetInterface();
    Stream* stream = nullptr;
    if (!files || key == 0 || key == VSK_InvalidKey || !files->OpenEntry(key, &stream, big::kEntryInMemory))
        return false;
    StreamReader reader(stream, false);
    ResourceHeader header;
    bool ok = header.Read(reader) != 0;
    if (ok) {
        // The payload is never longer than what the stream holds.
        const uint32_t left = reader.GetSize() > reader.GetPosition() ? reader.GetSize() - reader.GetPosition() : 0;
        // If the header states 5000 bytes and 1200 are left, 1200 are read and the call still
        // succeeds.
        payload.resize(std::min(header.GetPayloadSize(), left));
        ok = payload.empty() || reader.ReadExact(payload.data(), uint32_t(payload.size()));
        if (dataVersion) *dataVersion = header.GetWord(6);
    }
    // Reached on success and on failure alike, so an opened stream is given back either way.
    files->ReleaseStream(stream);
    return ok;
}

// Picks the nearest of three aspect ratios and returns a number that the manager uses directly as
// a slot index. 1024 by 768 gives 3, 1920 by 1200 gives 2 and 1920 by 1080 gives 0; 1280 by 1024,
// at 1.25, is nearest to 4:3 and gives 3. Ties and a height of 0 give 0.
uint32_t VSK_ChooseAspectVariant(uint32_t width, uint32_t height) {
    if (height == 0) return 0;
    const float r = float(width) / float(height);
    const float d169 = std::fabs(r - 1.7777778f), d43 = std::fabs(r - 1.3333334f), d1610 = std::fabs(r - 1.6f);
    if (d43 < d169 && d43 < d1610) return 3;
    if (d1610 < d169 && d1610 < d43) return 2;
    return 0;
}

// ---- the manager ----

VSK_Manager::VSK_Manager() {
    // The global pointer is set only after this constructor returns, so code reached from here
    // gets null from VSK_PeekManager.
    keyIndex.Init(3, VSK_InvalidKey);
    if (Z3D_VeskRenderer* r = Z3D_GetVeskRenderer()) r->SetResolutionByDisplay();
    // The memory hooks and host services are set before vesk::Init, so the kit has them from its
    // start. The destructor takes them away after vesk::Shutdown for the same reason.
    vesk::SetPageHooks(uint32_t(kChunk), &ChunkAlloc, &ChunkFree);
    vesk::SetAllocHooks(&KitAlloc, &KitFree);
    vesk::SetHostServices(&VSK_GetHostServices());
    for (int i = 0; i < 4; ++i) vesk::SetUnsupportedHook(nullptr);
    forwarder = new VSK_InputForwarder;
    vesk::Init();
    std::string value;
    uint32_t key = VSK_InvalidKey;
    if (CFG_GetValue("VSK_MapKeyFilename", value) && value.size() > 2 && value[0] == '0' &&
        (value[1] == 'x' || value[1] == 'X')) {
        uint32_t k = 0;
        size_t digits = 0;
        // Eight hexadecimal digits fill the 32-bit key. Parsing also ends at the first other
        // character: "0x1A2Bz" gives 0x1A2B, and "0xz" has no digit and leaves the key invalid.
        for (size_t i = 2; i < value.size() && digits < 8; ++i, ++digits) {
            const char c = value[i];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) break;
            k = k << 4 | uint32_t(v);
        }
        if (digits) key = k;
    }
    LoadKeyMap(key);
    std::string verbosity;
    if (CFG_GetValue("VSK_LogVerbosityLevel", verbosity)) logVerbosity = uint32_t(std::strtoul(verbosity.c_str(), nullptr, 10));
}

VSK_Manager::~VSK_Manager() {
    for (DescriptionPlayers& d : descriptionPlayers)
        for (VSK_Player*& p : d.players) p = nullptr;  // destroyed with the player array below
    // DestroyPlayer sets the entry to null and does not erase it, so this loop over the same
    // vector stays valid.
    for (VSK_Player* p : players)
        if (p) DestroyPlayer(p);
    players.clear();
    // The slots give up their items after the players are gone, because a player's destructor
    // still unbinds its movie.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]) FreeSlot(int32_t(i));
    for (VSK_Object* o : worldObjects) o->boundPlayer = nullptr;
    keyIndex.Free();
    delete forwarder;
    forwarder = nullptr;
    // Shutdown runs while the allocation hooks are still set, so blocks it frees go back through
    // KitFree.
    vesk::Shutdown();
    vesk::SetAllocHooks(nullptr, nullptr);
    vesk::SetHostServices(nullptr);
}

// Extra releases are ignored. The last one destroys the manager if it is the current global one,
// so the object must not be touched after this call.
void VSK_Manager::Release() {
    if (refs <= 0) return;
    if (--refs == 0 && g_manager == this) VSK_DestroyManager();
}

VSK_Manager* VSK_GetManager() {
    if (!g_manager) g_manager = new (std::nothrow) VSK_Manager;
    return g_manager;
}

VSK_Manager* VSK_PeekManager() { return g_manager; }

void VSK_DestroyManager() {
    VSK_Manager* m = g_manager;
    // Cleared before the delete, so code run by the destructor finds no manager through
    // VSK_PeekManager.
    g_manager = nullptr;
    delete m;
}

void VSK_Manager::LoadKeyMap(uint32_t key) {
    if (key == VSK_InvalidKey) return;
    std::vector<uint8_t> bytes;
    if (!VSK_ReadResource(key, bytes)) return;
    // The old map is dropped only after the resource has been read, so a failed read keeps the
    // previous entries. A payload under 4 bytes leaves the map empty.
    keyMap.clear();
    if (bytes.size() < 4) return;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    // The count is the file's: only as many entries as the payload holds.
    const size_t fits = (bytes.size() - 4) / 264;
    for (size_t i = 0; i < std::min<size_t>(count, fits); ++i) {
        VSK_KeyMapEntry e;
        std::memcpy(e.fileName, bytes.data() + 4 + i * 264, 260);
        e.fileName[259] = 0;  // the name ends inside its buffer
        std::memcpy(&e.key, bytes.data() + 4 + i * 264 + 260, 4);
        keyMap.push_back(e);
    }
}

// The comparison is exact, including case, and the first match wins.
uint32_t VSK_Manager::FindKeyByFileName(const char* name) const {
    if (!name) return VSK_InvalidKey;
    for (const VSK_KeyMapEntry& e : keyMap)
        if (std::strcmp(e.fileName, name) == 0) return e.key;
    return VSK_InvalidKey;
}

// ---- slots ----

void VSK_Manager::SetFree(size_t slot, bool free) {
    // There is one bit per slot, so slot 70 is bit 6 of word 1. This keeps the mask alone; callers
    // must update lowestFree themselves.
    if (slot / 64 >= freeMask.size()) freeMask.resize(slot / 64 + 1, 0);
    if (free)
        freeMask[slot / 64] |= uint64_t(1) << (slot % 64);
    else
        freeMask[slot / 64] &= ~(uint64_t(1) << (slot % 64));
}

void VSK_Manager::GrowSlots(size_t count) {
    const size_t old = items.size();
    if (count <= old) return;
    // The records move: items point at their slot records again afterwards.
    items.resize(count, nullptr);
    slots.resize(count);
    slotKeys.resize(count, VSK_InvalidKey);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]) items[i]->slot = &slots[i];
    for (size_t i = old; i < count; ++i) SetFree(i, true);
    // The first new slot becomes the lowest free one unless a lower slot is already known to be
    // free.
    if (lowestFree < 0 || size_t(lowestFree) > old) lowestFree = int32_t(old);
}

// Takes the lowest free slot and looks upward for the next, as nothing below it is free. With
// slots 2 and 5 free it returns 2 and leaves lowestFree at 5; a full table gives -1.
int32_t VSK_Manager::TakeLowestFree() {
    if (lowestFree < 0 || size_t(lowestFree) >= items.size()) return -1;
    const int32_t taken = lowestFree;
    SetFree(size_t(taken), false);
    lowestFree = -1;
    for (size_t i = size_t(taken) + 1; i < items.size(); ++i)
        if (SlotFree(i)) {
            lowestFree = int32_t(i);
            break;
        }
    return taken;
}

int32_t VSK_Manager::GetOrAssignSlot(uint32_t key, int32_t wished) {
    if (key == VSK_InvalidKey) return -1;
    // The index stores the slot number in place of a pointer. Slot 0 therefore looks like a null
    // pointer, and presence has to be tested with Find, not by the stored value.
    const int32_t found = keyIndex.Find(key);
    if (found >= 0) return int32_t(reinterpret_cast<uintptr_t>(keyIndex.Get(key)));
    int32_t slot = -1;
    // A wished slot is used only if it lies inside the table; an index past the end falls back to
    // the lowest free slot.
    if (wished >= 0 && size_t(wished) < items.size()) {
        slot = wished;
        SetFree(size_t(slot), false);
        // Taking the lowest free slot by wish skips TakeLowestFree, so the next free one has to be
        // searched here.
        if (slot == lowestFree) {
            lowestFree = -1;
            for (size_t i = size_t(slot) + 1; i < items.size(); ++i)
                if (SlotFree(i)) {
                    lowestFree = int32_t(i);
                    break;
                }
        }
    } else {
        slot = TakeLowestFree();
        if (slot < 0) {
            // Growing by 16 makes new free slots, so the second attempt finds one.
            GrowSlots(items.size() + 16);
            slot = TakeLowestFree();
        }
    }
    if (slot < 0) return -1;
    keyIndex.InsertGrow(key, reinterpret_cast<void*>(uintptr_t(slot)));
    slotKeys[size_t(slot)] = key;
    return slot;
}

int32_t VSK_Manager::FindSlot(uint32_t key) const {
    if (key == VSK_InvalidKey || keyIndex.Find(key) < 0) return -1;
    return int32_t(reinterpret_cast<uintptr_t>(keyIndex.Get(key)));
}

int32_t VSK_Manager::FindSlotOfItem(const VSK_MovieItem* item) const {
    if (!item) return -1;
    // The table is searched by pointer first. An item that is not in it can still be matched
    // through the key the loader knows it by.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == item) return int32_t(i);
    loa::Interface* l = loa::GetInterface();
    return l ? FindSlot(l->GetKey(item)) : -1;
}

void VSK_Manager::RequestItem(int32_t slot, uint32_t key) {
    if (slot < 0 || size_t(slot) >= items.size()) return;
    if (loa::Interface* l = loa::GetInterface())
        l->QueueLoad(key, reinterpret_cast<void**>(&items[size_t(slot)]), &LoadMovieItem, "VSK_MovieItem",
                     uint32_t(slot), 0);
}

void VSK_Manager::ReleaseItem(VSK_MovieItem* item) {
    if (!item) return;
    loa::Interface* l = loa::GetInterface();
    // The item is deleted when the loader's Release reports true, or directly when there is no
    // loader to count references.
    if (!l || l->Release(item)) delete item;
}

void VSK_Manager::FreeSlot(int32_t slot) {
    if (slot < 0 || size_t(slot) >= items.size()) return;
    // The key is erased from the index before slotKeys forgets it, as this is where the key is
    // read from.
    if (slotKeys[size_t(slot)] != VSK_InvalidKey) keyIndex.Erase(slotKeys[size_t(slot)]);
    slotKeys[size_t(slot)] = VSK_InvalidKey;
    SetFree(size_t(slot), true);
    // Keeps lowestFree the minimum: freeing slot 2 while it is 5 moves it to 2, and freeing slot 7
    // leaves it.
    if (lowestFree < 0 || slot < lowestFree) lowestFree = slot;
    ReleaseItem(items[size_t(slot)]);
    items[size_t(slot)] = nullptr;
}

// ---- players ----

VSK_Player* VSK_Manager::CreatePlayer(const VSK_PlayerDesc* description) {
    // The first gap is reused before the table grows, so a new player can get the index of a
    // destroyed one.
    size_t index = players.size();
    for (size_t i = 0; i < players.size(); ++i)
        if (!players[i]) {
            index = i;
            break;
        }
    // At the limit, as when memory runs out, the caller gets null and the tables are unchanged.
    if (index >= VSK_MaxPlayers) return nullptr;
    auto* p = new (std::nothrow) VSK_Player;
    if (!p) return nullptr;
    p->index = uint16_t(index);
    if (description) p->description = *description;
    p->flags = p->description.flags;
    Z3D_VeskRenderer* r = Z3D_GetVeskRenderer();
    p->SetRenderer(r);
    const uint32_t w = r ? r->width : 1280, h = r ? r->height : 720;
    p->SetSize(uint16_t(w), uint16_t(h));
    p->SetScriptHost(&scriptHost);
    if (index == players.size())
        players.push_back(p);
    else
        players[index] = p;
    // Object lists are found by player pointer, so their order does not have to follow the player
    // table.
    playerObjects.push_back({p, {}});
    return p;
}

// Clears the tables and objects that hold this pointer before deleting the player. Its entries
// become null and are not erased, which keeps the indices of the other players.
void VSK_Manager::DestroyPlayer(VSK_Player* p) {
    if (!p) return;
    for (size_t i = 0; i < players.size(); ++i)
        if (players[i] == p) players[i] = nullptr;
    for (DescriptionPlayers& d : descriptionPlayers)
        for (VSK_Player*& q : d.players)
            if (q == p) q = nullptr;
    playerObjects.erase(std::remove_if(playerObjects.begin(), playerObjects.end(),
                                       [&](const PlayerObjects& o) { return o.player == p; }),
                        playerObjects.end());
    for (VSK_Object* o : worldObjects)
        if (o->boundPlayer == p) o->boundPlayer = nullptr;
    p->UnloadMovie();
    delete p;
}

// The result points into the playerObjects vector, so it must not be kept across a creation or
// destruction of players.
std::vector<VSK_Object*>* VSK_Manager::GetPlayerObjects(VSK_Player* p) {
    for (PlayerObjects& o : playerObjects)
        if (o.player == p) return &o.objects;
    return nullptr;
}

// Null means that no players were made for the key, which AfterTableLoaded uses to avoid making
// them twice.
std::vector<VSK_Player*>* VSK_Manager::PlayersOfDescription(uint32_t key) {
    for (DescriptionPlayers& d : descriptionPlayers)
        if (d.key == key) return &d.players;
    return nullptr;
}

void VSK_Manager::SetMainObject(VSK_Object* object) {
    // A second object is refused while one is set; the caller has to pass null first.
    if ((mainObject && object) || object == mainObject) return;
    if (!object) {
        // The lists are searched for mainObject, so it can be cleared only after this loop.
        for (PlayerObjects& o : playerObjects)
            o.objects.erase(std::remove(o.objects.begin(), o.objects.end(), mainObject), o.objects.end());
        mainObject = nullptr;
        return;
    }
    mainObject = object;
    for (VSK_Player* p : players)
        if (p && (p->flags & VSK_PlayerScreen))
            if (auto* list = GetPlayerObjects(p)) list->push_back(object);
}

// Adding an object again returns its present index. Indices are not permanent: removing an object
// moves the later ones down.
int32_t VSK_Manager::AddWorldObject(VSK_Object* object) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (size_t i = 0; i < worldObjects.size(); ++i)
        if (worldObjects[i] == object) return int32_t(i);
    worldObjects.push_back(object);
    return int32_t(worldObjects.size() - 1);
}

void VSK_Manager::RemoveWorldObject(VSK_Object* object) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    worldObjects.erase(std::remove(worldObjects.begin(), worldObjects.end(), object), worldObjects.end());
    for (PlayerObjects& o : playerObjects)
        o.objects.erase(std::remove(o.objects.begin(), o.objects.end(), object), o.objects.end());
    if (mainObject == object) mainObject = nullptr;
    // The player's visual was taken from this object when it was bound, so it is cleared together
    // with the binding and not left pointing at something that may go away.
    if (object->boundPlayer) {
        object->boundPlayer->visual = nullptr;
        object->boundPlayer = nullptr;
    }
}

// A nonzero flag clears the bits of 0x310 in the slots, and zero sets them all, whatever a slot
// had before.
void VSK_Manager::SetInputDisabled(int32_t flag) {
    for (VSK_MovieSlot& s : slots) {
        if (flag)
            s.flags &= ~uint32_t(0x310);
        else
            s.flags |= 0x310;
    }
}

void VSK_Manager::CharInput(const char16_t* text) {
    for (VSK_Player* p : players)
        if (p && forwarder) forwarder->CharInput(p, text);
}

uint32_t VSK_Manager::IsBackgroundCleared(uint32_t index) const {
    const VSK_Player* p = PlayerAt(index);
    if (!p || !p->movie || !p->movie->slot) return 0;
    return (p->movie->slot->flags & VSK_SlotClearBackground) ? 1 : 0;
}

void VSK_Manager::LoadBound(VSK_Player* p) {
    // Players on the screen get quality 6 and keep their size; the others get quality 0 and a
    // fixed 512 by 512. This happens even when there is no movie to load.
    p->SetQuality((p->flags & VSK_PlayerScreen) ? 6 : 0);
    if (!(p->flags & VSK_PlayerScreen)) p->SetSize(512, 512);
    if (!p->movie) return;
    p->LoadMovieBytes(p->movie->bytes.data(), uint32_t(p->movie->bytes.size()));
}

void VSK_Manager::LoadPendingMovies() {
    // A refused movie is left alone here, or it would be tried and logged again on later calls.
    // Unloading clears that mark.
    for (VSK_Player* p : players)
        if (p && p->movie && !p->loaded && !p->loadFailed) LoadBound(p);
}

void VSK_Manager::RebindWorldObjects() {
    // The render side reads the bindings (the plates' draw callback).
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The first pass empties the bindings, because the second uses a player's visual as the sign
    // that it is taken.
    for (DescriptionPlayers& d : descriptionPlayers)
        for (VSK_Player* p : d.players)
            if (p) {
                p->visual = nullptr;
                if (auto* list = GetPlayerObjects(p)) list->clear();
            }
    // Objects take players in list order. With two players for a description and three objects
    // that name it, the first two are bound and the third is left without a player.
    for (VSK_Object* o : worldObjects) {
        o->boundPlayer = nullptr;
        auto* list = PlayersOfDescription(o->descriptionKey);
        if (!list) continue;
        for (VSK_Player* p : *list) {
            if (!p || p->visual) continue;
            o->boundPlayer = p;
            // The slot is set before the bind, because BindMovie looks up a slot itself only when
            // the index is negative.
            p->slotIndex = FindSlot(o->movieKey);
            VSK_MovieItem* item = p->slotIndex >= 0 ? items[size_t(p->slotIndex)] : nullptr;
            // BindMovie returns 0 for the item already bound, so a movie that stays in place is
            // not loaded again on each update.
            if (p->BindMovie(item)) LoadBound(p);
            p->visual = o->VisualOrSelf();
            o->SetOpaque(item && item->slot && (item->slot->flags & VSK_SlotClearBackground));
            if (auto* objects = GetPlayerObjects(p)) objects->push_back(o);
            break;
        }
    }
}

void VSK_Manager::Update(uint32_t microseconds) {
    elapsed = microseconds;
    lastFrame = VSK_RendererFrame();
    // Comes first, so the flags tested below belong to the movies bound for this update.
    RebindWorldObjects();
    for (VSK_Player* p : players) {
        if (!p || !p->movie || !p->movie->slot || !(p->flags & VSK_PlayerActive)) continue;
        const uint32_t slot = p->movie->slot->flags;
        if (!(slot & VSK_SlotActive)) continue;
        // Input is forwarded before the tick, so the movie can respond to it in the same step.
        if ((p->flags & VSK_PlayerInput) && forwarder) {
            if (slot & VSK_SlotMouse) forwarder->MouseInput(p);
            if (slot & VSK_SlotKeyboard) forwarder->KeyInput(p);
            if (slot & VSK_SlotPad) forwarder->PadInput(p);
        }
        // A slot with the render-time flag is left to RenderTick, so one player is not advanced by
        // both.
        if (!(slot & VSK_SlotRenderTime)) p->Tick(microseconds, lastFrame);
    }
}

// Advances the players whose slots are active and marked for render time, the ones Update leaves
// out. The lock keeps RebindWorldObjects from changing bindings meanwhile.
void VSK_Manager::RenderTick(uint32_t microseconds) {
    std::lock_guard lock(mutex);
    const uint32_t frame = VSK_RendererFrame();
    for (VSK_Player* p : players)
        if (p && p->movie && p->movie->slot && (p->flags & VSK_PlayerActive) &&
            (p->movie->slot->flags & (VSK_SlotActive | VSK_SlotRenderTime)) == (VSK_SlotActive | VSK_SlotRenderTime))
            p->Tick(microseconds, frame);
}

void VSK_Manager::DrawScreenPlayers() {
    constexpr uint32_t needed = VSK_PlayerScreen | VSK_PlayerActive | VSK_PlayerDrawn;
    for (VSK_Player* p : players)
        if (p && (p->flags & needed) == needed && p->movie && p->movie->slot &&
            (p->movie->slot->flags & VSK_SlotActive))
            p->Draw();
}

void VSK_Manager::EndFrame() {
    for (VSK_Player* p : players)
        if (p && p->slotIndex >= 0 && p->movie && p->GetHostVertexBuffers()) {
            p->FlushRenderCache(0);
            p->FlushRenderCache(1);
        }
}

void VSK_Manager::ChooseAspectVariant(uint32_t width, uint32_t height) {
    VSK_Player* p = PlayerAt(0);
    if (!p) return;
    const int32_t variant = int32_t(VSK_ChooseAspectVariant(width, height));
    // The variant is a slot number. If that slot has no item yet, player 0 keeps its present
    // movie.
    if (variant != p->slotIndex && size_t(variant) < items.size() && items[size_t(variant)]) {
        p->slotIndex = variant;
        p->BindMovie(items[size_t(variant)]);
    }
}

void VSK_Manager::AfterTableLoaded() {
    // The variant is chosen before the general binding below, so player 0 does not bind a movie
    // that would be replaced at once.
    if (VSK_ProjectId() == 1 && PlayerAt(0)) {
        uint32_t w, h;
        VSK_DisplaySize(w, h);
        ChooseAspectVariant(w, h);
    }
    for (VSK_Player* p : players)
        if (p && p->slotIndex >= 0 && size_t(p->slotIndex) < items.size() && !p->movie)
            p->BindMovie(items[size_t(p->slotIndex)]);
    LoadPendingMovies();
    for (const VSK_PlayerDesc& d : descriptions) {
        // A description that already has players is skipped, so a repeated call makes no second
        // set.
        if (PlayersOfDescription(d.key)) continue;
        DescriptionPlayers made{d.key, {}};
        // CreatePlayer can return null at the limit. The null stays in the list, and code that
        // walks these lists has to skip it.
        for (uint16_t i = 0; i < d.count; ++i) made.players.push_back(CreatePlayer(&d));
        descriptionPlayers.push_back(std::move(made));
    }
}

void VSK_Manager::ResetPlayers() {
    const uint32_t frame = VSK_RendererFrame();
    // Several calls in one frame reset once; the frame counter tells them apart.
    if (frame == lastResetFrame) return;
    lastResetFrame = frame;
    for (VSK_Player* p : players) {
        if (!p || (p->flags & VSK_PlayerPersistent)) continue;
        p->flags = p->description.flags;
        p->ClearElements();
        if (!p->movie || !p->movie->slot) continue;
        // Goes back to the flags the slot was loaded with, which also undoes changes such as those
        // of SetInputDisabled.
        p->movie->slot->flags = p->movie->slot->loadedFlags;
        if (p->loaded && (p->movie->slot->flags & VSK_SlotRestart)) {
            p->GetControl().Play();
            p->GetControl().Stop();
        }
    }
}

void VSK_Manager::OnDisplayResized(uint32_t width, uint32_t height) {
    if (Z3D_VeskRenderer* r = Z3D_GetVeskRenderer()) r->SetResolutionByDisplay();
    Z3D_VeskRenderer* r = Z3D_GetVeskRenderer();
    const uint32_t w = r ? r->width : width, h = r ? r->height : height;
    for (VSK_Player* p : players) {
        if (!p) continue;
        // The item stays bound and just the loaded mark is cleared, so LoadPendingMovies loads the
        // same bytes again after the new size is set.
        if (p->loaded) {
            p->UnloadMovie();
            p->loaded = 0;
        }
        p->SetSize(uint16_t(w), uint16_t(h));
    }
    ChooseAspectVariant(width, height);
}

// ---- one player ----

VSK_Player::VSK_Player() { callQueue.reserve(1); }

VSK_Player::~VSK_Player() {
    // Queued messages name the player by raw pointer, so it is taken out as a receiver first. The
    // elements go next, while the player their clips are attached to is still whole.
    VSK_RemoveReceiver(this);
    ClearElements();
    BindMovie(nullptr);
    if (texture && wor::Release(texture)) Z3D_DestroyTexture(texture);
    texture = nullptr;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (colourTarget && r && r->targetPool) r->targetPool->GiveBack(&colourTarget);
}

Z3D_Texture* VSK_Player::GetColorTexture() {
    if (!(flags & VSK_PlayerOwnTexture) || !texture) return nullptr;
    // The target is made on the first call that finds a texture with a size, and later calls reuse
    // it. With a width or height of 0 no target is made and the result is null.
    if (!colourTarget && texture->width && texture->height) {
        Z3D_Renderer* r = Z3D_GetRenderer();
        if (!r || !r->targetPool) return nullptr;
        colourTarget = r->targetPool->Acquire("engine/Vesk_RenderTargetColor", 0, texture->width, texture->height, 0,
                                              1, 0x10000, &colourTarget);
        if (!colourTarget) return nullptr;
        // The texture draws from the target from here on.
        texture->ReleaseGpuTexture();
        texture->flags |= Z3D_Texture::SharesTarget;
        Z3D_ShareTarget(*texture, *colourTarget);
        // Materials that bound the texture's own picture bind again.
        r->InvalidateTextureStamps();
    }
    return colourTarget && texture->gpuTexture ? texture : nullptr;
}

void VSK_Player::SetFlags(uint32_t set, uint32_t clear) {
    // Clearing comes before setting, so a bit given in both arguments ends up set.
    flags = (flags & ~clear) | set;
    GetControl().SetRunFlags((flags & VSK_PlayerRun) != 0);
}

int32_t VSK_Player::BindMovie(VSK_MovieItem* item) {
    // Returns 0 when nothing changes and 1 after a change, including a change to no movie. Leaving
    // early for the same item also avoids giving up a reference that is still needed.
    if (item == movie) return 0;
    VSK_Manager* m = VSK_PeekManager();
    if (movie) {
        // The movie is unloaded before the reference is released, since it was loaded from the
        // bytes that the item holds.
        Unload();
        // The player's reference; the slot keeps its own.
        if (loa::Interface* l = loa::GetInterface()) l->Release(movie);
    }
    movie = item;
    loaded = 0;
    if (slotIndex < 0 && m) slotIndex = m->FindSlotOfItem(item);
    if (GetHostVertexBuffers()) {
        FlushRenderCache(0);
        FlushRenderCache(1);
    }
    if (!item) return 1;
    if (loa::Interface* l = loa::GetInterface()) l->AddRef(item);
    if (item->slot) {
        // The flag is kept: with it the slot's extra value is the smallest
        // array that gets a device vertex buffer.
        const bool device = (item->slot->flags & VSK_SlotExtra) != 0;
        SetHostVertexBuffers(device);
        if (device) {
            SetHostVertexThreshold(item->slot->extra);
            SetMemoryBudget(0, 0x80000);
        }
        SetQuadBatching((item->slot->flags & VSK_SlotQuadBatching) != 0);
        SetQuality((item->slot->flags & VSK_SlotQuality) ? 6 : 0);
    }
    return 1;
}

int32_t VSK_Player::LoadMovieBytes(const uint8_t* bytes, uint32_t length) {
    // After a refusal the answer stays -1 until Unload clears the mark, so the same bytes are not
    // parsed again.
    if (loadFailed) return -1;
    const int32_t r = LoadMovie(bytes, length, 0);
    if (r < 0) {
        loadFailed = true;
        std::fprintf(stderr, "[VESK] player %u: movie refused (%d)\n", unsigned(index), int(r));
        return r;
    }
    loaded = 1;
    if (VSK_ProjectId() == 1) {
        Z3D_VeskRenderer* back = Z3D_GetVeskRenderer();
        char16_t w[16], h[16];
        auto put = [](char16_t* out, uint32_t v) {
            char b[16];
            std::snprintf(b, sizeof b, "%u", v);
            size_t i = 0;
            for (; b[i]; ++i) out[i] = char16_t(b[i]);
            out[i] = 0;
        };
        put(w, back ? back->width : 0);
        put(h, back ? back->height : 0);
        // Older calls are dropped, so the size is the first call the new movie gets. It runs in
        // Tick, after the movie has advanced.
        callQueue.clear();
        const char16_t* args[2] = {w, h};
        QueueCall(u"ResizeWindow", 2, args);
    }
    return r;
}

void VSK_Player::Tick(uint32_t elapsed, uint32_t frame) {
    uint32_t step = elapsed;
    // A player that is not on the screen advances only on frames in which it was drawn, and
    // gathers time otherwise. Two skipped ticks of 16000 give a step of 32000 on the next drawn
    // frame.
    if (!(flags & VSK_PlayerScreen)) {
        if (frame != drawnFrame) {
            accumulated += elapsed;
            return;
        }
        step = accumulated > 0 ? accumulated : elapsed;
        accumulated = 0;
    }
    // With no time to advance, queued calls also wait for a later tick.
    if (step == 0) return;
    Advance(int64_t(step), (flags & VSK_PlayerFramesPerTick) ? 1 : 0, framesPerTick);
    std::vector<VSK_Message> calls;
    // The queue is swapped out before the calls run. A call queued while they run goes into the
    // emptied queue and waits for the next tick, and the loop is not disturbed.
    calls.swap(callQueue);
    for (const VSK_Message& c : calls) Deliver(c);
}

int32_t VSK_Player::Draw() {
    if (!loaded) return -1;
    // The game draws one view, viewport 0.
    if (viewportFilter != 0xFFFF && viewportFilter != 0) return -1;
    return Render();
}

void VSK_Player::Unload() {
    if (loaded) UnloadMovie();
    loaded = 0;
    // Cleared so that the next movie bound to this player gets its own attempt.
    loadFailed = false;
}


void VSK_Player::QueueCall(const char16_t* name, uint32_t count, const char16_t* const* args) {
    callQueue.push_back(VSK_CallMessage(this, this, name, count, args, 511));  // 512-character cells
}

void VSK_Player::PostCall(const char16_t* name, uint32_t count, const char16_t* const* args) {
    // This goes through the common message queue and is delivered with its messages, while
    // QueueCall waits for the player's own tick.
    VSK_PostMessage(VSK_CallMessage(this, this, name, count, args, 511));
}

void VSK_Player::Deliver(const VSK_Message& m) {
    if (m.kind != 0 || m.args.empty()) return;
    std::vector<const char16_t*> args;
    for (size_t i = 1; i < m.args.size(); ++i) args.push_back(m.args[i].c_str());
    CallFunction(m.args[0].c_str(), uint32_t(args.size()), args.data());
}

void VSK_Player::Discard(const VSK_Message&) {}

// ---- the poll list and the frame ----

void VSK_PollList::Update(float seconds) {
    // Positive times add up until the interval is reached. With an interval of 0.5 and steps of
    // 0.2 the third call polls, and the rest of 0.1 is dropped. Zero or a negative time polls at
    // once.
    if (seconds > 0.0f) {
        accumulated += seconds;
        if (accumulated < interval) return;
        accumulated = 0.0f;
    }
    if (loa::Interface* l = loa::GetInterface()) l->ProcessRequests();
}

void VSK_CreatePollList() {
    if (!g_pollList) g_pollList = new (std::nothrow) VSK_PollList;
}
void VSK_DestroyPollList() {
    delete g_pollList;
    g_pollList = nullptr;
}
VSK_PollList* VSK_GetPollList() { return g_pollList; }

void VSK_FrameUpdate(float seconds) {
    VSK_Manager* m = VSK_PeekManager();
    if (!m) return;
    if (g_pollList) g_pollList->Update(seconds);
    // Messages are delivered before the update, so posted changes are in place when the players
    // tick.
    VSK_DeliverMessages();
    // Negative time becomes 0, because converting a negative value to an unsigned integer is
    // undefined. 0.5 seconds gives 500000.
    m->Update(uint32_t(std::max(0.0, double(seconds) * 1000000.0)));
}

void VSK_RenderTimeTick(float seconds) {
    if (VSK_Manager* m = VSK_PeekManager()) m->RenderTick(uint32_t(std::max(0.0, double(seconds) * 1000000.0)));
}

void VSK_WorldUpdate() {
    // Picks up players whose movie is bound but not loaded, as after a change of display size.
    if (VSK_Manager* m = VSK_PeekManager()) m->LoadPendingMovies();
}
