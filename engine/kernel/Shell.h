#pragma once

// The shell's services: fatal errors and the app-data folder. The program's
// run itself (window, main loop, start-up and shut-down) is kernel/main's.

#include <string>

// Shows text in a message box captioned "Fatal error" when a display exists
// and always writes it to stderr.
void ENG_ShowFatalError(const char* text);
// True when message boxes and windows can be seen (not a dummy or offscreen
// video driver, and video could be started).
bool ENG_HasDisplay();

// "<XDG data home>/Corvane/Tolm/", created when missing; empty when it
// cannot be created.
std::string ENG_AppDataFolder();
