// The program's table of the kernel's calls into the subsystems above it.

#include "kernel/main/Wiring.h"

#include "bigfile/Loader.h"
#include "kernel/Wiring.h"
#include "kernel/main/MovieScreen.h"
#include "kernel/main/MovieSound.h"
#include "kernel/main/SoundDevice.h"
#include "modifiers/physics/SortPrune.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/RayCast.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/strings/StringModule.h"
#include "script/vm/ComLinks.h"
#include "sound/data/SoundArea.h"
#include "script/vm/Component.h"
#include "script/vm/MessageReceiver.h"
#include "world/Bounds.h"
#include "world/Events.h"
#include "world/Mdf.h"
#include "world/ObjectKernel.h"
#include "world/ObjectPass.h"
#include "world/RenderParamBlender.h"
#include "world/TextList.h"
#include "world/WorldLoad.h"
#include "world/WorldPasses.h"
#include "world/WorldPause.h"
#include "ui/Manager.h"

namespace {

// Fills the table by value, with either a function's address or a lambda that captures nothing.
// The lambdas look up the renderer, the loader and the object state on each call instead of
// holding pointers, because ENG_SetupKernel wires the program before ENG_CreateKernel is given the
// steps that make those parts.
ENG_Wiring Build() {
    ENG_Wiring w;
    // ---- the frame ----
    w.renderFrame = [](uint32_t frameWord) { WOR_RenderFrame(frameWord, true); };
    // The movie player's stills, drawn in the frame's place.
    w.drawMovie = &program::DrawMovie;
    w.endMovieDrawing = &program::EndMovieDrawing;
    w.readMovieKey = &program::ReadMovieKey;
    w.openMovieSound = &program::OpenMovieSound;
    w.resumeEmptyRenderLoop = &program::ResumeEmptyRenderLoop;
    w.pauseEmptyRenderLoop = &program::PauseEmptyRenderLoop;
    w.rendererThreaded = [] {
        // No renderer counts as not threaded; that is the answer before the renderer step has run
        // and after the teardown has destroyed it.
        const Z3D_Renderer* r = Z3D_GetRenderer();
        return r != nullptr && r->threaded;
    };
    w.collisionZones = &SNP_FrameUpdate;
    w.dialogTimers = &DIAL_UpdateSystem;
    w.uiMovieFrame = &VSK_FrameUpdate;
    w.screenStringTimers = &str::STR_UpdateTimers;
    w.scriptMessages = [] { SCR_GameMessages().Deliver(); };
    w.scriptLinks = &SCR_ComUpdateLinks;
    w.savePreviousTransforms = &WOR_SavePreviousTransforms;
    // The blender's offers are cleared by the render frame once its viewports
    // have blended them: the components offer from the apply pass, which runs
    // before the world update.
    w.notifyList = &WOR_RunNotifyList;
    w.uiMovieWorldUpdate = &VSK_WorldUpdate;
    w.eventTracks = &EVE_UpdateEffects;
    w.postUpdatePass = &WOR_PostUpdatePass;
    w.delayedDestruction = &WOR_RunDelayedDestruction;
    w.worldLoads = &WOR_PumpLoadState;
    w.spatialTree = &WOR_StepSpatialRebuild;
    // The begin and commit entries reach the sound system that ENG_CreateSoundDevice makes,
    // passing 1 to its BeginFrame and Update.
    w.soundBeginFrame = &ENG_SoundBeginFrame;
    w.soundCommit = &ENG_SoundCommit;
    w.soundWorldUnloaded = &ENG_SoundWorldUnloaded;
    w.soundAreas = [] { snd::SND_UpdateSoundAreas(); };
    w.navigationStep = &NAV_Step;
    w.applyPass = &WOR_ApplyPass;
    w.pendingComponents = &WOR_RunPendingComponents;
    w.scriptUniverse = &SCR_UpdateUniverse;
    w.fixedStepQueue = []() -> std::vector<MDF*>* {
        // Hands out the address of the live list, not a copy, so changes made through it reach the
        // object state itself. Null means there is no object state, which differs from an empty
        // list.
        OBJ_KernelState* s = WOR_Objects();
        return s != nullptr ? &s->fixedStep : nullptr;
    };
    w.fixedStepUpdate = [](MDF* c) {
        MDF_NotifyListeners(c, MDF_EventBeforeUpdate, 0);
        c->Update();
        // The flag is read after Update, so a component that clears MDF_ApplyActive during its own
        // update sends the before event but no after event.
        if (c->flags & MDF_ApplyActive) MDF_NotifyListeners(c, MDF_EventAfterUpdate, 0);
    };
    // ---- the end of the frame, the game reset ----
    w.pauseUpdate = &WOR_PauseUpdate;
    w.resetCastSlots = &RAY_ResetCastSlots;
    // An argument of 0 also resets the scripts for a new game; any other value stops after the
    // pending components, the blender and the effects.
    w.resetGame = &program::ResetGame;
    // ---- handles, key references ----
    w.componentHandleWord = [](MDF* c) { return &c->scriptHandle; };
    w.resolveKeyRef = &program::ResolveKeyRef;
    w.isWorldObject = &program::IsWorldObject;
    w.freePlaceholders = &program::FreePlaceholders;
    // ---- the loading thread ----
    w.swapLoaderReadHook = [](ENG_LoaderReadHook hook, ENG_LoaderReadHook* previous) {
        loa::Interface* loader = loa::GetInterface();
        // On false nothing is written to *previous, so the caller may use that value only after
        // true.
        if (loader == nullptr) return false;
        *previous = loader->GetReadHook();
        // The old hook is saved first; swapping it back in later restores the loader.
        loader->SetReadHook(hook);
        return true;
    };
    w.freeLoaderThreadContext = &LOA_FreeThreadContext;
    // ---- sectors ----
    w.sectorAddApply = &program::SectorAddApply;
    w.sectorApplyCount = &program::SectorApplyCount;
    w.sectorFromPosition = &program::SectorFromPosition;
    w.refreshSectorApply = &program::RefreshSectorApply;
    w.rebuildVisibilitySectors = &program::RebuildVisibilitySectors;
    // ---- the simulation host ----
    w.simulationInterface = &g_meridanInterface;
    return w;
}

}  // namespace

void ENG_WireProgram() {
    // Static because ENG_SetWiring is given the table's address, which must outlive this call.
    // Build runs on the first call only; setting up a kernel again after ENG_DestroyKernel
    // installs the same table.
    static const ENG_Wiring wiring = Build();
    ENG_SetWiring(&wiring);
}
