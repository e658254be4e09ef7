#pragma once

// The game program's shell: fatal errors, the app-data folder, the main
// window and the main loop, start-up and shut-down as one run.

#include <string>

struct SDL_Window;

// Shows text in a message box captioned "Fatal error" when a display exists
// and always writes it to stderr.
void ENG_ShowFatalError(const char* text);
// True when message boxes and windows can be seen (not a dummy or offscreen
// video driver, and video could be started).
bool ENG_HasDisplay();

// "<XDG data home>/Corvane/Tolm/", created when missing; empty when it
// cannot be created.
std::string ENG_AppDataFolder();

// The whole program; answers the exit code (0, or -1 after a fatal error).
int ENG_Main(int argc, char** argv);
