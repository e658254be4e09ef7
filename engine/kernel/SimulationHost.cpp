/*
 * Opens three shared libraries with dlopen, resolves their entry points through the
 * kMeridanEntries table and keeps the result in one heap record behind g_host. Starting publishes
 * the address of that record's face through the wiring, whether or not the libraries loaded. World
 * calls then go through the stored function pointers, and face.world holds the single current
 * world. Stopping goes in reverse, because the world and the profiler need library code to be
 * destroyed.
 */
#include "kernel/SimulationHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "core/Sys.h"
#include "kernel/Wiring.h"

namespace {

struct Library {
    const char* name;  // without ".dll"
    // Null while the library is not open; Entry and CloseLibraries skip such a row.
    void* handle = nullptr;
};

struct Host {
    MeridanInterface face;
    Library libraries[3] = {{"MeridanKernel"}, {"MeridanTexture"}, {"MeridanSimulatorWater"}};
    MeridanDestroyProfilerFn destroyProfiler = nullptr;
    MeridanCreateWorldFn createWorld = nullptr;
    MeridanDestroyWorldFn destroyWorld = nullptr;
    MeridanStepWorldFn stepWorld = nullptr;
};

// Set from the first SIM_StartHost until SIM_StopHost, even after a failed load, so callers test
// face as well as this pointer.
Host* g_host = nullptr;

void* Open(const std::string& folder, const char* name) {
    for (const std::string& file : {"lib" + std::string(name) + ".so", std::string(name) + ".so"}) {
        // Folder "bin" and name "MeridanTexture" try bin/libMeridanTexture.so, then
        // bin/MeridanTexture.so. With an empty folder the bare file name makes dlopen use its own
        // search path.
        const std::string path = folder.empty() ? file : folder + "/" + file;
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    return nullptr;
}

// The symbol our libraries export for that ordinal of the named library.
void* Entry(const Host& host, const char* library, uint32_t ordinal) {
    for (const MeridanEntryName& e : kMeridanEntries) {
        // The table's library names end in ".dll" and Library::name does not, so the suffix is
        // added before comparing.
        if (e.ordinal != ordinal || std::string(e.library) != std::string(library) + ".dll") continue;
        for (const Library& l : host.libraries)
            if (l.handle && std::string(l.name) == library) return dlsym(l.handle, e.symbol);
    }
    return nullptr;
}

// Returns at the first failure and leaves the handles opened so far in the record; SIM_StartHost
// closes them.
bool Load(Host& host, const std::string& folder) {
    for (Library& l : host.libraries)
        if (!(l.handle = Open(folder, l.name))) return false;
    auto createProfiler = reinterpret_cast<MeridanCreateProfilerFn>(Entry(host, "MeridanKernel", 1));
    host.destroyProfiler = reinterpret_cast<MeridanDestroyProfilerFn>(Entry(host, "MeridanKernel", 2));
    host.createWorld = reinterpret_cast<MeridanCreateWorldFn>(Entry(host, "MeridanKernel", 3));
    host.destroyWorld = reinterpret_cast<MeridanDestroyWorldFn>(Entry(host, "MeridanKernel", 4));
    host.stepWorld = reinterpret_cast<MeridanStepWorldFn>(Entry(host, "MeridanKernel", 5));
    auto textureVersion = reinterpret_cast<MeridanLibraryVersionFn>(Entry(host, "MeridanTexture", 1));
    auto waterVersion = reinterpret_cast<MeridanLibraryVersionFn>(Entry(host, "MeridanSimulatorWater", 1));
    // The pointers are tested before the two version calls on purpose: || stops at the first true
    // operand, so a missing entry is never called.
    if (!createProfiler || !host.destroyProfiler || !host.createWorld || !host.destroyWorld || !host.stepWorld ||
        !textureVersion || !waterVersion || textureVersion() != kMeridanLibraryVersion ||
        waterVersion() != kMeridanLibraryVersion)
        return false;
    host.face.profiler = createProfiler();
    return host.face.profiler != nullptr;
}

// Clearing each handle lets this run twice, as it does when SIM_StopHost follows a failed start.
void CloseLibraries(Host& host) {
    for (Library& l : host.libraries) {
        if (l.handle) dlclose(l.handle);
        l.handle = nullptr;
    }
}

}  // namespace

bool SIM_StartHost(const char* folder) {
    // A repeated start ignores its folder and repeats the first outcome; another attempt needs
    // SIM_StopHost first.
    if (g_host) return g_host->face.IsLoaded();
    g_host = new Host;
    std::string where;
    if (folder) {
        where = folder;
    } else {
        where = SYS_GetExeFolder();
    }
    g_host->face.loaded = Load(*g_host, where);
    if (!g_host->face.loaded) {
        std::fprintf(stderr, "[Simulation] the world-simulation libraries are not loaded: the world viewer draws no simulated world\n");
        // A null profiler makes SIM_StopHost skip destroyProfiler, which may point into a library
        // closed on the next line.
        g_host->face.profiler = nullptr;
        CloseLibraries(*g_host);
    }
    if (MeridanInterface** slot = ENG_Wired().simulationInterface) *slot = &g_host->face;
    return g_host->face.loaded;
}

MeridanWorld* SIM_CreateWorld(const MeridanWorldDesc& desc) {
    if (!g_host || !g_host->face.loaded) return nullptr;
    SIM_ReleaseWorld();
    // Static, so the address handed to the library stays valid after this call returns. The
    // callbacks capture nothing and find the interface through g_host.
    static const MeridanHostLink link = {
        nullptr,
        [](void*) {
            if (g_host) g_host->face.ReportStep();
        },
        [](void*) {
            if (g_host) g_host->face.ReportSwapRequest();
        },
    };
    MeridanWorld* world = g_host->createWorld(&desc, &link);
    g_host->face.SetWorld(world);
    return world;
}

void SIM_ReleaseWorld() {
    if (!g_host || !g_host->face.world) return;
    MeridanWorld* world = g_host->face.world;
    // Reported while the world still exists and face.world still points to it.
    g_host->face.ReportWorldReleased();
    // The world's thread ends before the interface forgets it.
    g_host->destroyWorld(world);
    g_host->face.SetWorld(nullptr);
}

void SIM_StepWorld() {
    if (g_host && g_host->face.world) g_host->stepWorld(g_host->face.world);
}

void SIM_ShowProfiler(bool shown) {
    if (g_host && g_host->face.IsLoaded()) g_host->face.ShowProfiler(shown);
}

void SIM_StopHost() {
    if (!g_host) return;
    SIM_ReleaseWorld();
    if (g_host->face.profiler && g_host->destroyProfiler) g_host->destroyProfiler(g_host->face.profiler);
    g_host->face.profiler = nullptr;
    // The slot is cleared only if it still holds this host's interface, so a pointer published by
    // someone else stays.
    if (MeridanInterface** slot = ENG_Wired().simulationInterface; slot != nullptr && *slot == &g_host->face)
        *slot = nullptr;
    CloseLibraries(*g_host);
    delete g_host;
    g_host = nullptr;
}
