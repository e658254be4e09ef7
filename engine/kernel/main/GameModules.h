#pragma once

// The start of the game project's own services: the launcher's client, the
// game core with its file service and cloud slots, and the game manager of
// the native AI library the configuration names ("Tolm_GameManagerLibrary").

#include "kernel/CommandLine.h"

namespace program {

void StartGameModules(const ENG_CommandLine& cl);
void FrameGameModules(float seconds);
// Before the native libraries go: the manager is told first.
void StopGameModules();

}  // namespace program
