#pragma once
// The UI movie manager: the kit's set-up, the table of loaded movies (the
// movie slots), the player descriptions and up to 32 engine players, driven
// every frame: movies bound to players, loaded into the kit, given input,
// advanced and drawn by the movie renderer back end.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/IntHashMap.h"
#include "ui/Messages.h"
#include "ui/kit/Player.h"

class VSK_Object;
class VSK_Element;
class VSK_InputForwarder;
class Z3D_MoviePlane;
struct Z3D_Texture;

constexpr uint32_t VSK_InvalidKey = 0xFFFFFFFFu;
constexpr uint32_t VSK_MaxPlayers = 32;

struct VSK_KeyMapEntry {
    char fileName[260];
    uint32_t key;
};

struct VSK_MovieSlot {
    uint32_t flags = 0x371;
    uint32_t loadedFlags = 0x371;
    uint32_t extra = 256;
};

enum VSK_SlotFlags : uint32_t {
    VSK_SlotRestart = 0x001,
    VSK_SlotClearBackground = 0x002,
    VSK_SlotActive = 0x004,
    VSK_SlotRenderTime = 0x008,
    VSK_SlotMouse = 0x010,
    VSK_SlotExtra = 0x020,
    VSK_SlotQuadBatching = 0x040,
    VSK_SlotQuality = 0x080,
    VSK_SlotKeyboard = 0x100,
    VSK_SlotPad = 0x200,
};

struct VSK_MovieItem {
    std::vector<uint8_t> bytes;
    VSK_MovieSlot* slot = nullptr;
};

struct VSK_PlayerDesc {
    uint32_t flags = 0x137;
    uint16_t count = 1;
    uint16_t key = 0;
};

enum VSK_PlayerFlags : uint32_t {
    VSK_PlayerScreen = 0x001,
    VSK_PlayerInput = 0x002,
    VSK_PlayerSmooth = 0x004,
    VSK_PlayerOwnTexture = 0x008,
    VSK_PlayerActive = 0x010,
    VSK_PlayerRun = 0x020,
    VSK_PlayerFramesPerTick = 0x040,
    VSK_PlayerPersistent = 0x080,
    VSK_PlayerDrawn = 0x100,
};

class VSK_Player : public vesk::Player, public VSK_Receiver {
public:
    VSK_Player();
    ~VSK_Player() override;

    void SetFlags(uint32_t set, uint32_t clear);
    // 1 when the binding changed, 0 when the item was bound already.
    int32_t BindMovie(VSK_MovieItem* item);
    int32_t LoadMovieBytes(const uint8_t* bytes, uint32_t length);
    void Tick(uint32_t elapsed, uint32_t frame);
    int32_t Draw();
    // Players with their own texture (0x008): the texture, backed by the
    // colour render target "engine/Vesk_RenderTargetColor" of its size from
    // its first use on; none without one.
    Z3D_Texture* GetColorTexture();
    void Unload();
    // Copies the name and arguments; the call reaches the movie right after
    // its next advance (QueueCall) or at the message step (PostCall).
    void QueueCall(const char16_t* name, uint32_t count, const char16_t* const* args);
    void PostCall(const char16_t* name, uint32_t count, const char16_t* const* args);

    int32_t FindElement(const char16_t* path) const;
    int32_t CreateElement(const char16_t* path);
    int32_t RemoveElement(int32_t index);
    void ClearElements();
    VSK_Element* ElementAt(int32_t index) const;

    void Deliver(const VSK_Message& m) override;
    void Discard(const VSK_Message& m) override;

    uint16_t index = 0;
    uint16_t viewportFilter = 0;
    uint32_t flags = 0x137;
    VSK_PlayerDesc description;
    int32_t slotIndex = -1;
    uint32_t loaded = 0;
    bool loadFailed = false;
    VSK_MovieItem* movie = nullptr;
    // Written by the back end on the render thread, read by the update.
    std::atomic<uint32_t> drawnFrame{0xFFFFFFFFu};
    uint32_t accumulated = 0;
    Z3D_MoviePlane* visual = nullptr;  // world players: the plate they are shown on
    Z3D_Texture* texture = nullptr;
    Z3D_Texture* colourTarget = nullptr;
    uint8_t framesPerTick = 5;
    std::vector<VSK_Element*> elements;
    std::vector<VSK_Message> callQueue;
};

// Engine side of the kit's script host: movie calls go to the service's
// listeners, or as event 0x1CFFFF to the bound objects' owners.
class VSK_ScriptHost final : public vesk::ScriptHost {
public:
    int32_t Call(vesk::Player* player, int32_t count, const char16_t* const* args, int32_t eventKind) override;
    int32_t CallForText(vesk::Player* player, int32_t count, const char16_t* const* args, std::u16string& out) override;
    int32_t CallWithCallback(vesk::Player*, int32_t, const char16_t* const*, void*) override { return 0; }
};

class VSK_Manager {
public:
    VSK_Manager();
    ~VSK_Manager();
    VSK_Manager(const VSK_Manager&) = delete;
    VSK_Manager& operator=(const VSK_Manager&) = delete;

    void AddRef() { ++refs; }
    void Release();

    void Update(uint32_t elapsed);
    void RenderTick(uint32_t elapsed);
    void DrawScreenPlayers();
    void EndFrame();
    void LoadPendingMovies();
    void AfterTableLoaded();
    VSK_Player* CreatePlayer(const VSK_PlayerDesc* description);
    void DestroyPlayer(VSK_Player* player);
    int32_t GetOrAssignSlot(uint32_t key, int32_t wished);
    int32_t FindSlot(uint32_t key) const;
    int32_t FindSlotOfItem(const VSK_MovieItem* item) const;
    uint32_t FindKeyByFileName(const char* name) const;
    void RequestItem(int32_t slot, uint32_t key);
    void SetMainObject(VSK_Object* object);
    int32_t AddWorldObject(VSK_Object* object);
    void RemoveWorldObject(VSK_Object* object);
    std::vector<VSK_Object*>* GetPlayerObjects(VSK_Player* player);
    void SetInputDisabled(int32_t flag);
    void CharInput(const char16_t* text);
    void ResetPlayers();
    uint32_t IsBackgroundCleared(uint32_t playerIndex) const;
    void LoadKeyMap(uint32_t key);
    void OnDisplayResized(uint32_t width, uint32_t height);
    void ChooseAspectVariant(uint32_t width, uint32_t height);
    VSK_Player* PlayerAt(uint32_t index) const {
        return index < players.size() ? players[index] : nullptr;
    }
    void RebindWorldObjects();
    void LoadBound(VSK_Player* p);
    // The slot's key leaves the index, its bit is set, its item released.
    void FreeSlot(int32_t slot);

    VSK_InputForwarder* forwarder = nullptr;
    VSK_ScriptHost scriptHost;
    std::vector<VSK_KeyMapEntry> keyMap;
    int32_t refs = 0;
    uint32_t lastFrame = 0, lastResetFrame = 0xFFFFFFFFu;
    VSK_Object* mainObject = nullptr;
    std::vector<VSK_MovieItem*> items;
    std::vector<VSK_MovieSlot> slots;
    std::vector<uint32_t> slotKeys;  // the key each slot was taken for
    IntHashMap keyIndex;
    // One bit a slot, sized with the slots (a slot past 64 is freed like any other).
    std::vector<uint64_t> freeMask;
    int32_t lowestFree = -1;
    std::vector<VSK_Player*> players;
    struct PlayerObjects {
        VSK_Player* player;
        std::vector<VSK_Object*> objects;
    };
    std::vector<PlayerObjects> playerObjects;  // keyed by the player (pointer-sized keys)
    std::vector<VSK_PlayerDesc> descriptions;
    struct DescriptionPlayers {
        uint32_t key;
        std::vector<VSK_Player*> players;
    };
    std::vector<DescriptionPlayers> descriptionPlayers;
    std::vector<VSK_Object*> worldObjects;
    std::recursive_mutex mutex;
    uint32_t elapsed = 0;
    uint32_t logVerbosity = 0;

private:
    void GrowSlots(size_t count);
    int32_t TakeLowestFree();
    bool SlotFree(size_t slot) const { return slot < freeMask.size() * 64 && (freeMask[slot / 64] >> (slot % 64) & 1u); }
    void SetFree(size_t slot, bool free);
    void ReleaseItem(VSK_MovieItem* item);
    std::vector<VSK_Player*>* PlayersOfDescription(uint32_t key);
};

VSK_Manager* VSK_GetManager();
VSK_Manager* VSK_PeekManager();
void VSK_DestroyManager();
// 0 for height 0, else 3 nearest 4:3, 2 nearest 16:10, 0 otherwise (16:9).
uint32_t VSK_ChooseAspectVariant(uint32_t width, uint32_t height);

// The poll list: completes pending loads every third of a second.
class VSK_PollList {
public:
    void Update(float seconds);
    float interval = 0.33333334f;
    float accumulated = 0.0f;
};
void VSK_CreatePollList();
void VSK_DestroyPollList();
VSK_PollList* VSK_GetPollList();

// Frame entry points of the kernel's UI step.
void VSK_FrameUpdate(float seconds);
void VSK_RenderTimeTick(float seconds);
void VSK_WorldUpdate();

// The frame number the renderer last counted (none: 0).
uint32_t VSK_RendererFrame();
// The display size the UI works in (the back buffer, explicit size first).
void VSK_DisplaySize(uint32_t& width, uint32_t& height);
// The kernel's project id.
int32_t VSK_ProjectId();
// Reads a resource's payload and its data version; false when it cannot be opened.
bool VSK_ReadResource(uint32_t key, std::vector<uint8_t>& payload, uint32_t* dataVersion = nullptr);
