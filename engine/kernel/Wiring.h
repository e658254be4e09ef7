#pragma once

// The calls the kernel makes into the subsystems above it. The kernel
// includes none of them: the program fills this table at start-up
// (kernel/main), and a call left empty does nothing, the way a step of a
// subsystem not built yet does nothing.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

class MDF;
struct OBJ;
struct EngineKernel;
struct ENG_Movie;
class ENG_MovieSound;
class MeridanInterface;

// The loader's hook before a blocking read (the loader's own hook type).
using ENG_LoaderReadHook = int32_t (*)(int32_t begin, uint32_t bytes);

struct ENG_Wiring {
    // ---- the frame's steps, in frame order ----
    void (*renderFrame)(uint32_t frameWord) = nullptr;  // submits the frame
    void (*collisionZones)() = nullptr;                 // the sort-and-prune sets' frame update
    bool (*rendererThreaded)() = nullptr;               // the renderer draws on its own thread
    void (*dialogTimers)(float frameTime) = nullptr;
    void (*uiMovieFrame)(float frameTime) = nullptr;
    void (*screenStringTimers)(float frameTime) = nullptr;
    void (*scriptMessages)() = nullptr;
    void (*scriptLinks)() = nullptr;
    void (*savePreviousTransforms)() = nullptr;
    void (*clearBlenderOffers)() = nullptr;
    void (*notifyList)() = nullptr;
    void (*uiMovieWorldUpdate)() = nullptr;
    void (*eventTracks)(float frameTime) = nullptr;
    void (*postUpdatePass)() = nullptr;
    void (*delayedDestruction)() = nullptr;
    void (*worldLoads)() = nullptr;
    void (*spatialTree)() = nullptr;
    // The sound system's two steps: early in the frame, and its commit.
    void (*soundBeginFrame)() = nullptr;
    void (*soundCommit)() = nullptr;
    // A world went away: the sound system lets go of every instance.
    void (*soundWorldUnloaded)() = nullptr;
    // The global sound areas' frame step and the occlusion cache's ageing.
    void (*soundAreas)() = nullptr;
    // The navigation budgets move on once per engine update.
    void (*navigationStep)() = nullptr;
    // The game update.
    void (*applyPass)() = nullptr;
    void (*pendingComponents)() = nullptr;
    void (*scriptUniverse)() = nullptr;
    // The fixed-step queue of the apply pass (null without object lists) and
    // one component's fixed step.
    std::vector<MDF*>* (*fixedStepQueue)() = nullptr;
    void (*fixedStepUpdate)(MDF* component) = nullptr;

    // ---- the end of the frame's script requests ----
    void (*pauseUpdate)(uint32_t kind, bool pause) = nullptr;
    void (*resetCastSlots)() = nullptr;

    // ---- the game reset after a world load ----
    void (*resetGame)(int32_t full) = nullptr;

    // ---- handles: a component's script-handle field ----
    uint32_t* (*componentHandleWord)(MDF* component) = nullptr;

    // ---- key references, through the loader and the object model ----
    void (*resolveKeyRef)(EngineKernel* kernel, uint32_t* word) = nullptr;
    bool (*isWorldObject)(const OBJ* object) = nullptr;
    void (*freePlaceholders)(EngineKernel* kernel) = nullptr;

    // ---- the loading thread's turn on blocking reads of the loader ----
    // Installs a read hook and answers the one before (nothing without a loader).
    bool (*swapLoaderReadHook)(ENG_LoaderReadHook hook, ENG_LoaderReadHook* previous) = nullptr;
    void (*freeLoaderThreadContext)() = nullptr;

    // ---- sectors: the owners' sector records and the visibility manager ----
    void (*sectorAddApply)(uint32_t sector, int32_t delta) = nullptr;
    int32_t (*sectorApplyCount)(uint32_t sector) = nullptr;
    uint32_t (*sectorFromPosition)(const mth::Vector3& position) = nullptr;
    void (*refreshSectorApply)(uint32_t sector) = nullptr;
    void (*rebuildVisibilitySectors)() = nullptr;

    // ---- the movie player's pictures, each a whole frame of its own ----
    // Draws and presents the current movie's picture; false when it has none
    // to show, and the world is drawn instead.
    bool (*drawMovie)(const ENG_Movie& movie) = nullptr;
    // The last picture drawn is let go.
    void (*endMovieDrawing)() = nullptr;
    // A movie by key: the bytes of the loader's entry under the key after
    // the swap table (false when there is none or it cannot be read).
    bool (*readMovieKey)(uint32_t key, std::vector<uint8_t>* bytes) = nullptr;
    // A voice of the game's sound output for a movie's sound track (the
    // caller owns it); null when the output takes none.
    ENG_MovieSound* (*openMovieSound)(uint32_t rate, uint32_t channels) = nullptr;
    // The device's empty render loop, resumed while a movie opens and
    // paused once it is open and when it ends.
    void (*resumeEmptyRenderLoop)() = nullptr;
    void (*pauseEmptyRenderLoop)() = nullptr;

    // ---- the simulation host publishes its interface here ----
    MeridanInterface** simulationInterface = nullptr;
};

// Installs the program's table (kept, not copied; null: every call empty).
void ENG_SetWiring(const ENG_Wiring* wiring);
const ENG_Wiring& ENG_Wired();
