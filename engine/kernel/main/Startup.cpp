// The kernel's set-up and destruction as the program wires them: every
// subsystem's step, in the fixed order.

#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"

#include <iterator>

#include "anim/actions/Actions.h"
#include "anim/actions/ActionsMdf.h"
#include "anim/actions/AnimationMdf.h"
#include "anim/actions/StateMdf.h"
#include "modifiers/physics/ActionTables.h"
#include "modifiers/effects/LookAt.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/EventZone.h"
#include "modifiers/physics/Flexi.h"
#include "modifiers/physics/Constraint.h"
#include "modifiers/physics/CtrlPts.h"
#include "modifiers/physics/GlobalZone.h"
#include "modifiers/physics/SortPrune.h"
#include "modifiers/visual/GraphicBV.h"
#include "modifiers/visual/CameraModifier.h"
#include "modifiers/visual/OccluderModifier.h"
#include "modifiers/visual/ViewPoint.h"
#include "modifiers/visual/VisualFarm.h"
#include "anim/animation/PathServices.h"
#include "anim/animation/PoseJob.h"
#include "anim/animation/ScriptEvents.h"
#include "anim/animation/TrackEvents.h"
#include "bigfile/Loader.h"
#include "kernel/Frame.h"
#include "kernel/KeyRef.h"
#include "kernel/main/GridManagerHost.h"
#include "kernel/main/Wiring.h"
#include "modifiers/effects/EffectModifier.h"
#include "modifiers/visual/LightModifier.h"
#include "modifiers/visual/RenderParamsModifier.h"
#include "modifiers/visual/ParticleModifier.h"
#include "modifiers/visual/TrailModifier.h"
#include "modifiers/visual/VisualModifier.h"
#include "navigation/RayCast.h"
// Collision maps and their navigation.
#include "kernel/main/CollisionMeshSource.h"
#include "navigation/CollisionMap.h"
#include "modifiers/physics/CollisionZone.h"
#include "navigation/Grid.h"
#include "navigation/Network.h"
#include "script/lib/GridLib.h"
#include "script/lib/NavLib.h"
#include "script/lib/NetLib.h"
#include "sound/data/SoundArea.h"
#include "sound/data/SoundBankPlayer.h"
#include "sound/system/SoundPrefetch.h"
#include "modifiers/sound/SoundBank.h"
#include "modifiers/sound/SoundAreaModifier.h"
#include "modifiers/sound/SoundLinker.h"
#include "platform/Input.h"
#include "render/strings/StringModule.h"
#include "render/visuals/TextureProjectorVisual.h"
#include "script/lib/FileLib.h"
#include "script/vm/NativeAI.h"
#include "script/vm/Component.h"
#include "script/vm/Registry.h"
#include "script/lib/CameraLib.h"
#include "script/lib/Libraries.h"
#include "render/device/RendererStartup.h"
#include "render/effects/Ocean.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/visuals/GeometryModifier.h"
#include "world/EngineTypes.h"
#include "world/Events.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/RenderParamBlender.h"
#include "world/TextList.h"
#include "worldviewer/Registration.h"
// The UI movie system: its poll list, engine type, service and back end.
#include "ui/Manager.h"
#include "ui/Object.h"
#include "ui/RendererBackEnd.h"
#include "ui/Service.h"

namespace {

// ---- set-up steps, in their fixed order; a subsystem not built yet leaves
// its step empty ----
bool SetupLoader() { return LOA_Init(); }
bool SetupPendingComponents() {
    WOR_CreatePendingList();
    return true;
}
bool SetupUiCommandQueue() {
    VSK_CreatePollList();
    ViD_SetEngineTypeFactory(VSK_TypeKey, &VSK_CreatePrototype);
    return VSK_GetPollList() != nullptr && VESk::CreateService();
}
bool SetupBlender() { return RDP_CreateKernelBlender(); }
bool SetupScriptSystem() {
    SCR_InstallEngineType();
    AINATIVE_InstallEngineType();
    LIG_InstallEngineType();
    RDP_InstallEngineType();
    SIM_InstallGridManagerType();
    VIS_InstallEngineType();
    ACT_InstallEngineType();
    // The actions type with its trees replaces the least form; the state type joins it.
    ActionsMdf_InstallEngineType();
    ViD_SetEngineTypeFactory(StateMdf_TypeKey, &StateMdf_CreatePrototype);
    ACT_InstallTableReaders();
    ViD_SetEngineTypeFactory(AnimationMdf_TypeKey, &AnimationMdf_CreatePrototype);
    ViD_SetEngineTypeFactory(FLX_TypeKey, &FLX_CreatePrototype);
    ViD_SetEngineTypeFactory(CON_TypeKey, &CON_CreatePrototype);
    // Graphic bounding volumes, occluders, cameras, view points and visual farms.
    GBV_InstallEngineType();
    OCC_InstallEngineType();
    CAM_InstallEngineType();
    VP_InstallEngineType();
    VIF_InstallEngineType();
    // Particles, trails and effects.
    PAR_InstallEngineType();
    EFF_InstallEngineType();
    TRG_InstallEngineType();
    // Stored Ocean visuals carry the sea the effects draw.
    Z3D_RegisterOceanReader();
    // Collision maps: the type, where their meshes come from, their library.
    COB_InstallEngineType();
    program::InstallCollisionMeshSource();
    COB_SetLibraryRegistrar(&NAV_RegisterLibrary);
    PHY_InstallCollisionMapZones();
    // Dynamics and event zones; set 0 of the sort-and-prune sets keeps the maps' zones.
    DYN_InstallEngineType();
    ZDE_InstallEngineType();
    LOO_InstallEngineType();
    ViD_SetEngineTypeFactory(NOX_TypeKey, &NOX_CreatePrototype);
    GZ_InstallEngineType();
    DYN_InstallCollisionMapZones();
    NET_InstallEngineType();
    NET_SetLibraryRegistrar(&NET_RegisterLibrary);
    GRI_InstallEngineType();
    GRI_SetLibraryRegistrar(&GRID_RegisterLibrary);
    // Sound prefetch areas.
    SDP_InstallEngineType();
    // Sound banks.
    SNK_InstallEngineType();
    // Sound areas.
    SNF_InstallEngineType();
    // Sound linkers.
    SNL_InstallEngineType();
    if (SCR_InitSystem() != 1) return false;
    // The track lists' events link their code and read their triggers
    // through the machine just made.
    SCR_RegisterAnimEventServices();
    // Parameter events without a second object write the current world's
    // ambience channels.
    ANI_EventServices services = ANI_GetEventServices();
    services.setGlobalInt = [](uint32_t channel, int32_t value) {
        if (EngineKernel* k = ENG_GetKernel()) k->SetWorldIntChannel(channel, uint32_t(value));
    };
    services.setGlobalFloat = [](uint32_t channel, float value) {
        if (EngineKernel* k = ENG_GetKernel()) k->SetWorldFloatChannel(channel, value);
    };
    ANI_SetEventServices(services);
    // Position events and camera keys follow the modifiers' control-point paths.
    ANI_SetPathServices(
        {&mth::MTH_CtrlPtsRead, &mth::MTH_CtrlPtsNew, &mth::MTH_CtrlPtsDelete, &mth::MTH_TrajectoryEvaluate});
    return true;
}
bool SetupRayCastRecord() {
    RAY_ResetKernelRecord();
    RAY_ResetCastSlots();
    // Both keep pointers to components, and outlive the worlds.
    OBJ_SetDepartureSink(&RAY_ForgetComponent);
    return true;
}
// The four sort-and-prune sets, before any world loads its maps and zones.
bool SetupSortAndPruneSets() {
    SNP_CreateSets();
    return true;
}
bool SetupRegistryAppendMode() {
    SCR_SetRegistryAppendMode(true);
    return true;
}
bool SetupEngineTypes() {
    ViD_RegisterEngineTypes();
    return true;
}
bool SetupEngineScriptLibraries() {
    SCR_RegisterEngineLibrary();
    SCR_RegisterWorldLibrary();
    SCR_RegisterObjectLibrary();
    return true;
}
bool SetupEngineTypeScriptLibraries() {
    ViD_RegisterEngineTypeLibraries();
    return true;
}
bool SetupOnlineScriptLibrary() {
    SCR_RegisterOnlineLibrary();
    return true;
}
bool SetupDialogSystem() {
    DIAL_InitSystem();
    return true;
}
bool SetupTaskScheduler() { return true; }
bool SetupRegistrySort() {
    SCR_SetRegistryAppendMode(false);
    return true;
}
bool SetupObjectLists() {
    WOR_InitObjectLists();
    return true;
}
bool SetupInputLayer() {
    INP_Setup();
    return true;
}
// The renderer makes, draws and destroys the game's world viewer through the
// hooks the viewer registers with it.
bool SetupRenderer() {
    WV_RegisterWithRenderer();
    Z3D_Renderer* r = Z3D_CreateRenderer();
    if (r == nullptr) return false;
    // The UI movies' back end, drawn over each view by the renderer's frame.
    Z3D_CreateVeskRenderer();
    r->uiMoviesDraw = [] {
        if (Z3D_VeskRenderer* b = Z3D_GetVeskRenderer()) b->DrawMovies(ENG_FrameTime());
    };
    r->uiMoviesEndFrame = &Z3D_VeskEndFrame;
    return true;
}
// The game draws one full-screen view: viewport 0 starts on, the other
// three off until something switches them on. A world's stored cameras
// change the cameras only, never these flags.
bool SetupViewports() {
    EngineKernel* k = ENG_GetKernel();
    for (int n = 1; n < ENG_ViewportCount; ++n) k->viewports[n].flags |= ENG_ViewportOff;
    k->viewports[0].flags &= ~uint32_t(ENG_ViewportOff);
    return true;
}
bool SetupSoundAreas() {
    snd::SND_InitSoundAreas();
    return true;
}
bool SetupGeometryModifiers() {
    Z3D_RegisterGeometryModifiers();
    return true;
}

constexpr ENG_SetupStep kSetupSteps[] = {
    {"loader", &SetupLoader},
    {"pending component list", &SetupPendingComponents},
    {"UI movie command queue", &SetupUiCommandQueue},
    {"render-parameter blender", &SetupBlender},
    {"renderer", &SetupRenderer},
    {"viewports", &SetupViewports},
    {"geometry modifier types", &SetupGeometryModifiers},
    {"script system", &SetupScriptSystem},
    {"ray-cast record", &SetupRayCastRecord},
    {"sort-and-prune sets", &SetupSortAndPruneSets},
    {"registry append mode", &SetupRegistryAppendMode},
    {"engine types", &SetupEngineTypes},
    {"engine-wide script libraries", &SetupEngineScriptLibraries},
    {"engine-type script libraries", &SetupEngineTypeScriptLibraries},
    {"online script library", &SetupOnlineScriptLibrary},
    {"dialog system", &SetupDialogSystem},
    {"task scheduler", &SetupTaskScheduler},
    {"registry sort", &SetupRegistrySort},
    {"object lists", &SetupObjectLists},
    {"input layer", &SetupInputLayer},
    {"sound areas", &SetupSoundAreas},
};

// ---- the kernel's destruction ----
void TeardownKernel(EngineKernel* k) {
    // Effects hold loader references to their lists.
    EVE_StopAllEffects();
    CAM_FreeEffects();
    INP_Shutdown();
    Z3D_ReleaseTextureProjectors();
    // The font is a resource about to go.
    str::STR_Reset();
    IO_CloseAllFiles();
    SCR_FreeGlobalLibraries();
    SCR_FreeUniverse();
    ENG_FreePlaceholders(k);
    SCR_ShutdownSystem();
    LOA_Shutdown();
    // The built-in manager outlives the kernel: it must not keep the sectors
    // of worlds that are gone.
    Z3D_BuiltInVisibility().ClearSectors();
    ViD_DestroyEngineTypes();
    WOR_DestroyPendingList();
    WOR_FreeObjectLists(false);
    WOR_FreeBoundsRefreshList();
    DIAL_ShutdownSystem();
    RDP_DestroyKernelBlender();
    ANI_EdgeJobRunnerDestroy();
    VSK_DestroyPollList();
    VESk::DestroyService();
    ENG_ClearKernelTables(k);
    // The renderer's parts were made with the kernel (the display's shut-down
    // may have taken them already).
    Z3D_ReleaseGeometryModifiers();
    if (Z3D_Renderer* r = Z3D_GetRenderer()) {
        r->uiMoviesDraw = nullptr;
        r->uiMoviesEndFrame = nullptr;
    }
    Z3D_DestroyVeskRenderer();  // the movie manager goes with it
    Z3D_DestroyRenderer();
    // Last: every map, dynamics and zone has given its element back.
    SNP_ShutDown();
    snd::SND_ShutdownSoundAreas();
    snd::SND_ReleaseSoundBankTables();
}

}  // namespace

void program::ResetGame(int32_t full) {
    EngineKernel* k = ENG_GetKernel();
    WOR_ClearPendingComponents();
    if (k->blender) k->blender->Reset();
    EVE_StopAllEffects();
    if (full == 0) SCR_ResetForNewGame();
}

bool ENG_SetupKernel() {
    if (ENG_GetKernel() != nullptr) return true;
    ENG_WireProgram();
    return ENG_CreateKernel(new EngineKernel, kSetupSteps, std::size(kSetupSteps), [](EngineKernel* k) {
        TeardownKernel(k);
        delete k;
    });
}

void ENG_DestroyKernel() { ENG_FreeKernel(); }
