/*
 * Translates the command line and configuration into the start options of TolmCore and forwards
 * the frame and stop calls to it. The manager library is bound before the manager is asked for,
 * and the manager found, or null, goes along with the options.
 */
#include "kernel/main/GameModules.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "core/Config.h"
#include "modules/GameAbi.h"
#include "modules/core/GameCore.h"
#include "render/device/WorldViewerInterface.h"
#include "script/vm/AIDll.h"

namespace program {

namespace {
// The manager library's tie to the library list; it lives until the
// libraries are reset at shut-down.
SCR_AIDll_Binding g_managerBinding;

// The display's refresh rate in Hz; 60 when the display does not say.
float DisplayRefreshRate() {
    // SDL reports a rate of 0 when it is unspecified, so that case falls back to 60 just as a
    // failed query does.
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0 || mode.refresh_rate <= 0) return 60.0f;
    return float(mode.refresh_rate);
}
}  // namespace

void StartGameModules(const ENG_CommandLine& cl) {
    std::string library;
    // Without a configured name nothing is bound here, and start-up carries on.
    if (CFG_GetValue("Tolm_GameManagerLibrary", library) && !library.empty())
        SCR_AIDll_BindNamed(&g_managerBinding, nullptr, library.c_str(), nullptr);
    const auto* manager = static_cast<const QelGameManager*>(SCR_AIDll_Manager());
    std::fprintf(stderr, "[Tolm] game manager: %s\n", manager != nullptr ? library.c_str() : "none");
    TolmCore::StartOptions options;
    options.saveName = cl.tolmSave;
    options.loadName = cl.tolmLoad;
    options.refreshRate = &DisplayRefreshRate;
    options.runAndSave[0] = cl.tolmRunAndSave[0];
    options.runAndSave[1] = cl.tolmRunAndSave[1];
    options.runAndSaveNumber = cl.tolmRunAndSaveNumber;
    // checkFpsMem wins: with both switches set the mode is 2, with fpsMem alone 1.
    options.fpsMemMode = cl.checkFpsMem ? 2 : cl.fpsMem ? 1 : 0;
    options.mrdras = cl.mrdras ? 1 : 0;
    options.mrdprt = cl.mrdprt ? 1 : 0;
    // The viewer is looked up at each call, so the callback does nothing while there is none.
    options.debugShapes = [](bool enabled) {
        if (Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer())
            viewer->SetSimulatorFlags(Z3D_WorldViewerInterface::FlagDebugShapes, enabled);
    };
    TolmCore::StartGameModules(options, manager);
}

void FrameGameModules(float seconds) { TolmCore::FrameGameModules(seconds); }

void StopGameModules() { TolmCore::StopGameModules(); }

}  // namespace program
