#pragma once

// Start-up and shut-down of the engine: the resource services, the kernel
// and its set-up. The program (kernel/main) defines the start-up; the kernel
// defines its own part, at the end.

#include <cstddef>
#include <string>

#include "kernel/CommandLine.h"
#include "kernel/EngineKernel.h"

// Creates the big-file service and the loader service and publishes them
// ("big::Interface" with the process-wide open-file table, "loa::Interface").
// False when a service cannot be created.
bool ENG_CreateResourceServices();
// Destroys what ENG_CreateResourceServices made, in reverse order.
void ENG_DestroyResourceServices();

// Opens the data folder with the big-file service (path as Open takes it).
// False when it cannot be opened or there is no big-file service.
bool ENG_OpenDataFolder(const std::string& path);
// Reads the target-configuration text that the open data folder names
// (GetConfigKey; 0: none, nothing to read) into the configuration values,
// with the command line's target and symbols. False only when a named text
// cannot be read.
bool ENG_ApplyTargetConfiguration(const ENG_CommandLine& cl);
// Pops the big-file service's containers at shut-down.
void ENG_CloseDataFolder();
// Applies the configuration variables: the loader's swap table from
// "BIG_SwapKey", the script universe, and the screen-ratio kind of the
// renderer from "Z3D_ScreenRatio" (kept as it is when the name is absent).
void ENG_ApplyConfigVariables();
// The project id that the configuration value "ProjectID" names: "TOLM" 1,
// "MERRITS" 3, "CALVEN" keeps current, anything else or no value 0.
int32_t ENG_ProjectIdFromConfig(int32_t current);

// Creates the kernel and runs its set-up steps in their fixed order. False
// (and no kernel) when a step fails.
bool ENG_SetupKernel();
// The kernel's destruction: its teardown steps, then the kernel itself.
void ENG_DestroyKernel();

// ---- the kernel's own part ----
struct ENG_SetupStep {
    const char* name;
    bool (*run)();
};
// Tears the kernel down and frees its record.
using ENG_KernelDestroyFunction = void (*)(EngineKernel* kernel);
// Makes the record the kernel and runs the steps in order. A failed step is
// reported by name and the kernel destroyed again (false, no kernel). False,
// the record not taken, when a kernel exists. The record holds the object
// model's block, so the program makes it and frees it in destroy.
bool ENG_CreateKernel(EngineKernel* record, const ENG_SetupStep* steps, size_t count,
                      ENG_KernelDestroyFunction destroy);
// Runs the destroy function given at creation; no kernel afterwards.
void ENG_FreeKernel();
// Empties the kernel's hook lists, handle table and request list (a step
// of the teardown).
void ENG_ClearKernelTables(EngineKernel* kernel);
