#pragma once
// The simulation host: loads the world-simulation libraries from beside the
// program ("Name.dll" as "libName.so", then "Name.so"), fills the simulation
// interface from them and publishes it, and makes the simulated world of a
// grid-manager component. The interface is published where the program's
// wiring says (the renderer's pointer). Without the libraries the interface
// says not loaded and the game runs on.

#include "meridan/MeridanInterface.h"

// Publishes the interface, loading the libraries from the folder (null: the
// program's folder). Answers whether all three were loaded.
bool SIM_StartHost(const char* folder = nullptr);
// Releases the world, the profiler and the libraries; unpublishes the interface.
void SIM_StopHost();
// The world of a grid-manager component (one at a time; a second call
// replaces the first). Null without the libraries.
MeridanWorld* SIM_CreateWorld(const MeridanWorldDesc& desc);
void SIM_ReleaseWorld();
// One step of a world made with the manual switch (tests).
void SIM_StepWorld();
// While shown, the simulation's profiler draws its picture into a texture
// the world viewer lends it at each step (nothing without the libraries).
void SIM_ShowProfiler(bool shown);
