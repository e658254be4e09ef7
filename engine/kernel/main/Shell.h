#pragma once

// The game program's run: the main window and the main loop, start-up and
// shut-down in their fixed orders.

#include <string>

#include "kernel/CommandLine.h"
#include "kernel/Shell.h"
#include "render/device/Device.h"

struct SDL_Window;

// The display settings the command line asks for: "res" (clamped to the
// display's largest mode), "fullscreen", "vsync", "msaa" (1, 2 or 4),
// "nodirectxhardware" and texture capture; formats X8R8G8B8 and D24S8.
Z3D_DisplaySettings ENG_DisplaySettingsFromOptions(const ENG_CommandLine& cl);

// True once the display was created on the GL driver in this run.
bool ENG_UsedDisplayDriver();

// The whole program; answers the exit code (0, or -1 after a fatal error).
int ENG_Main(int argc, char** argv);
