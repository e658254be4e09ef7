#pragma once

// The kernel's sound duties: the sound system of the configured output
// kind, opened with the main window, stepped twice a frame, quietened while
// the window is inactive and closed at shut-down.

struct ENG_CommandLine;

// False when the output does not open (the caller ends the program).
bool ENG_CreateSoundDevice(const ENG_CommandLine& cl, void* window);
void ENG_CloseSoundDevice();
// Window activation: the master level goes to 600 (active) or -10000.
void ENG_SoundActivation(bool active);
// The frame's two sound steps.
void ENG_SoundBeginFrame();
void ENG_SoundCommit();
// A world went away: every sound instance is released.
void ENG_SoundWorldUnloaded();
