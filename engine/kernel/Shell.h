#pragma once

// The game program's shell: fatal errors, the app-data folder, the main
// window and the main loop, start-up and shut-down as one run.

#include <string>

#include "kernel/CommandLine.h"
#include "render/device/Device.h"

struct SDL_Window;

// The display settings the command line asks for: "res" (clamped to the
// display's largest mode), "fullscreen", "vsync", "msaa" (1, 2 or 4),
// "nodirectxhardware" and texture capture; formats X8R8G8B8 and D24S8.
Z3D_DisplaySettings ENG_DisplaySettingsFromOptions(const ENG_CommandLine& cl);

// Shows text in a message box captioned "Fatal error" when a display exists
// and always writes it to stderr.
void ENG_ShowFatalError(const char* text);
// True when message boxes and windows can be seen (not a dummy or offscreen
// video driver, and video could be started).
bool ENG_HasDisplay();

// "<XDG data home>/Corvane/Tolm/", created when missing; empty when it
// cannot be created.
std::string ENG_AppDataFolder();

// True once the display was created on the GL driver in this run.
bool ENG_UsedDisplayDriver();

// The whole program; answers the exit code (0, or -1 after a fatal error).
int ENG_Main(int argc, char** argv);
