#pragma once
// A data folder of one container and the kernel set up on it, for one run
// of a fuzz target; everything is torn down again before it returns.

#include <cstdlib>

#include "kernel/Startup.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"
#include "world/WorldServices.h"

namespace qelfuzz {

template <typename F>
void WithKernel(const qeltest::ContainerBuilder& container, F&& run) {
    qeltest::TempDir dir;
    if (!dir.Valid()) std::abort();
    qeltest::DataFolderBuilder folder(dir / "Data");
    folder.DataInf("Fuzz").Container(qeltest::kKindGeneric, 0, container);
    if (!folder.Ok()) std::abort();
    if (!ENG_CreateResourceServices() || !ENG_OpenDataFolder(dir / "Data") || !ENG_SetupKernel()) std::abort();
    run();
    ENG_DestroyKernel();
    ENG_CloseDataFolder();
    ENG_DestroyResourceServices();
}

// Inside WithKernel: key read by its loader as a T, told it is loaded,
// handed to use and released again.
template <typename T, typename F>
void WithLoaded(uint32_t key, loa::LoadCallback loader, const char* label, F&& use) {
    T* loaded = nullptr;
    wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&loaded), loader, label);
    wor::ProcessRequests();
    if (!loaded) return;
    loaded->OnLoaded();
    use(loaded);
    loaded->Unregister(true);
}

}  // namespace qelfuzz
