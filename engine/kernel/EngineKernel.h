#pragma once

// The single engine kernel: worlds, viewports, object lists, hooks, handles
// and requests, and the frame clock. Other subsystems read and write the
// fields they own directly; each keeps its own fields inside its marked block.

#include <cstdint>
#include <vector>

#include "core/GrowArray.h"
#include "core/math/Matrix4.h"
#include "kernel/Handles.h"
#include "kernel/Hooks.h"
#include "kernel/RegisteredVariables.h"
#include "kernel/Requests.h"
#include "world/ObjectKernel.h"  // object-model block below

struct World;
struct OBJ;
class MDF_PendingList;
class RDP_Blender;
class LoadingThread;
class StreamReader;

// Kernel flags word.
enum ENG_KernelFlags : uint32_t {
    ENG_RenderUnrequested = 0x4,        // render objects whose render is not requested
    ENG_ListSuspension = 0x10000,       // list adds mark the object but do not append it
    ENG_CameraMatrixSet = 0x1000000,    // a script set the view matrix this frame
    ENG_EndOfLoadHookIdle = 0x4000000,  // the end-of-load hook does nothing
};

constexpr int ENG_ViewportCount = 4;
constexpr int ENG_MaxFrameViewers = 64;
constexpr int ENG_MaxExtraViews = 10;
constexpr int ENG_ExtraViewSize = 284;
constexpr int ENG_SectorCount = 256;
// Started worlds plus the worlds of a load in progress; a request names at
// most 2048 pending worlds.
constexpr int ENG_MaxWorlds = 2048;

// Viewport flags read by the kernel and the world passes.
enum ENG_ViewportFlags : uint32_t {
    ENG_ViewportNoPerFrame = 0x20,  // no per-frame list and no extra views
    ENG_ViewportOff = 0x80,
    ENG_ViewportKeepViewFlag = 0x800000,
};

// One of the kernel's four viewports: the camera the renderer draws it from
// and its place on the screen as fractions of the screen.
struct ENG_Viewport {
    uint32_t target = 0;  // 0 until the renderer has set the viewport up
    mth::Matrix4 camMatrix = mth::Matrix4::Identity();   // rows: right, -up, sight, position
    mth::Matrix4 viewMatrix = mth::Matrix4::Identity();  // rigid inverse of camMatrix
    float fieldOfView = 1.2f;                            // kept within 0.05..2.8
    float isoZoom = 1.0f;
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // x, y, width, height
    uint32_t flags = 0;
    uint32_t visibilityMask = 0xFFFFFFFFu;
};

constexpr float ENG_MinFieldOfView = 0.05f;
constexpr float ENG_MaxFieldOfView = 2.8f;

// Where the fields of a view point's record lie (32-bit each, matrices of
// 16 floats, the plane 4 floats: normal and distance term).
namespace eng_view {
constexpr uint32_t Id = 0, Type = 4, SubType = 8, Camera = 12, Second = 76, Third = 140, Plane = 204, Width = 220,
                   Height = 224, FieldOfView = 228, Flags = 232, Reserved12 = 236, Reserved13 = 240, Params = 244,
                   ObjectList = 260, ListCount = 264, ListWord = 268, ObjectData = 272, ResultSlot = 276,
                   Texture = 280;
}

struct Z3D_Texture;
struct OBJ;

// One queued extra view: a view point's record as it hands it over, and
// the four addresses of its last fields, which 4 bytes cannot hold in this
// 64-bit build (the record keeps 0 there).
struct ENG_ExtraView {
    alignas(4) uint8_t bytes[ENG_ExtraViewSize];
    OBJ* const* objectList = nullptr;
    const uint32_t* objectData = nullptr;
    Z3D_Texture** resultSlot = nullptr;  // where the view's pooled target stays between frames
    Z3D_Texture* texture = nullptr;      // what the view is drawn into

    uint32_t Word(uint32_t offset) const;
    float Float(uint32_t offset) const;
    mth::Matrix4 Matrix(uint32_t offset) const;
    void SetWord(uint32_t offset, uint32_t value);
    void SetFloat(uint32_t offset, float value);
    void SetMatrix(uint32_t offset, const mth::Matrix4& value);
};

struct ENG_Sector {
    World* owner = nullptr;  // entry 0 never has an owner
    uint32_t applyFlags = 0;  // 1 while the owner's sector record counts as active
};

struct EngineKernel {
    // ---- frame clock ----
    float frameTime = 0.0f;   // seconds, duration of the current frame
    double currentTime = 0.0; // seconds, at the start of the current frame
    uint32_t frameCount = 0;  // engine frames run since set-up
    float fixedStep = 1.0f / 60;  // seconds per fixed step; below 1e-4 the frame time is the step
    int32_t maxFixedSteps = 4;    // fixed steps per frame at most
    double fixedStepTime = 0.0;   // frame time not yet run in fixed steps

    // ---- switches from the command line and the scripts ----
    uint32_t listenerNotify = 0;  // non-zero: script components notify listeners on state changes
    uint32_t noSectorApply = 0;   // "nosectoapply"
    uint32_t flags = 0;           // ENG_KernelFlags
    int32_t projectId = 1;        // "ProjectID" (1: the game project)

    // ---- worlds ----
    World* currentWorld = nullptr;
    int32_t startedWorldCount = 0;
    int32_t worldSlotCount = 0;
    World* worldTable[ENG_MaxWorlds] = {};
    LoadingThread* loadingThread = nullptr;  // set while a background load runs

    // ---- sectors: owning world and per-sector apply flags, by sector id ----
    ENG_Sector sectors[ENG_SectorCount];

    // ---- passes ----
    uint32_t applyParity = 0;
    uint32_t postUpdateParity = 0;

    // ---- viewports and views ----
    ENG_Viewport viewports[ENG_ViewportCount];
    OBJ* frameViewers[ENG_MaxFrameViewers] = {};
    int32_t frameViewerCount = 0;  // emptied at the start of every frame
    ENG_ExtraView extraViews[ENG_MaxExtraViews];
    int32_t extraViewCount = 0;
    int32_t activeViewports[ENG_ViewportCount + 1] = {-1, -1, -1, -1, -1};  // ends with -1
    uint32_t movieFlag = 0;  // a full-screen movie plays

    // ---- services kept by the kernel ----
    RDP_Blender* blender = nullptr;
    MDF_PendingList* pendingComponents = nullptr;

    // ---- ambience channels of animation events without a target: the
    // active ambience record of the blender (defined with the modifiers'
    // readers) ----
    void SetWorldIntChannel(uint32_t channel, uint32_t value);
    void SetWorldFloatChannel(uint32_t channel, float value);

    // ---- hooks, handles, requests ----
    ENG_HookLists hooks;
    ENG_HandleTable handles;
    ENG_RequestList requests;

    // ---- object model (object-model engineer): object lists, placeholder
    // list, object filters, spatial tree and its state word ----
    OBJ_KernelState objects;  // lists, filters, spatial tree (world/ObjectKernel.h)
    // Empty objects that ENG_ResolveKeyRef made for object keys not loaded.
    std::vector<OBJ*> placeholders;
    // ---- end object model ----

    // ---- world (world engineer): world-load request state ----
    // Request, lists, turn and state step of the world loads; created on the
    // first request, freed by WOR_UnloadAllWorlds (world/WorldLoad.h).
    struct WOR_LoadState* worldLoad = nullptr;
    // ---- end world ----

    // ---- script requests carried out at the end of the frame
    // (ENG_DeferredRequests): a pause and a resume of updating (0: none,
    // else kind + 1) and the reset of the per-world tables ----
    uint32_t deferredPause = 0;
    uint32_t deferredResume = 0;
    uint32_t reinitRequest = 0;
    // The camera effects scripts made (ANI_MatrixEffect pointers; the index
    // is the id a script holds), freed with the kernel.
    GrowArray cameraEffects{sizeof(void*), 10};
    // ---- end script requests ----
    // ---- script libraries: variables cleared when their target goes ----
    ENG_RegisteredVariableTable registeredVariables;
    // ---- end script libraries ----
};

// The kernel of the running program (null before ENG_SetupKernel and after
// its destruction).
EngineKernel* ENG_GetKernel();

// The game reset after a world load: clears the pending components, resets
// the blender, stops the event effects and, with full = 0, resets the
// scripts for a new game (the subsystems' part comes through the program's
// wiring). Nothing without a kernel.
void ENG_ResetGame(int32_t full);

// The end of the frame: a deferred pause of updating, a deferred resume,
// and, on a re-initialisation request, the reset of the per-world tables
// (the asynchronous cast slots, the pause words and the request itself).
void ENG_DeferredRequests();

// ---- sectors ----
constexpr uint32_t ENG_AllSectors = 256;
// Adds delta to the activation count of a sector that has a record (an
// owner) and of each sector it links to; ENG_AllSectors counts every owned
// sector, sector 0 nothing.
void ENG_SectorAddApply(uint32_t sector, int32_t delta);
// The activation count of a sector (0 when no world owns it).
int32_t ENG_SectorApplyCount(uint32_t sector);
// The sector holding the position (the first sector record whose bounds
// contain it), ENG_AllSectors when none does.
uint32_t ENG_SectorFromPosition(const mth::Vector3& position);
// Moves one activation from *sector to the sector of the position when they
// differ, and stores the new sector.
void ENG_SectorUpdateApply(uint32_t* sector, const mth::Vector3& position);
// Sets the kernel's apply word of a sector from its owner's record.
void ENG_RefreshSectorApply(uint32_t sector);
// Hands every owned sector and the portals of their worlds to the visibility
// manager; every activation count starts again from 0.
void ENG_RebuildVisibilitySectors();

// The fixed-step update of the components the apply pass queued this
// frame: whole steps of the frame time, at most maxFixedSteps; the queue is
// emptied.
void ENG_RunFixedStepComponents();

// Address of the n-th viewport record; null when n is not 0..3.
ENG_Viewport* ENG_GetViewport(int n);

// The stored viewport record: camera matrix "camMatrix" (16 floats), view
// angle (float), flags (u32).
constexpr uint32_t ENG_ViewportRecordSize = 72;
// Reads one stored record into the camera matrix, view angle (clamped) and
// flags of the record; false (the record unchanged) when the stream ends first.
bool ENG_ReadViewport(ENG_Viewport& record, StreamReader& reader);
// 0.05..2.8; a NaN gives the lower bound.
float ENG_ClampViewAngle(float angle);
