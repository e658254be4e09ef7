/*
 * Sets up the services that reach the game's data and applies the configuration found there.
 * ENG_CreateResourceServices publishes the big file, the loader, the user manager and the random
 * seed, which other code then finds by interface name. After that the data folder is opened, its
 * target configuration is read, and ENG_ApplyConfigVariables hands the values to the loader,
 * scripts, renderer and texture registry. That order matters, since each step uses what the one
 * before it made available.
 */
#include <cstdio>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "script/vm/Component.h"
#include "core/Config.h"
#include "core/Random.h"
#include "core/Sys.h"
#include "core/com/ClassManager.h"
#include "kernel/Startup.h"
#include "platform/UserManager.h"
#include "render/device/Renderer.h"
#include "render/scene/TextureRegistry.h"

namespace {

constexpr const char* kBigFileClass = "big::ImplementationKyvFS";
constexpr const char* kBigFileInterface = "big::Interface";
constexpr const char* kLoaderClass = "loa::Implementation";
constexpr const char* kLoaderInterface = "loa::Interface";

}  // namespace

// May be called again: a service already published is found and kept, and only a missing one is
// created. The classes are registered first because creation goes by class name.
bool ENG_CreateResourceServices() {
    com::ClassManager& classes = com::ClassManager::Get();
    big::BIG_RegisterClasses(classes);
    loa::LOA_RegisterClasses(classes);

    com::Object* bigFile = classes.FindService(kBigFileInterface);
    if (bigFile == nullptr) bigFile = classes.CreateAndPublish(kBigFileClass, kBigFileInterface);
    // The region streams reach the container files through this table.
    auto* kyv = dynamic_cast<big::ImplementationKyvFS*>(bigFile);
    // The table is the big-file object itself, so it lives only as long as that service. If the
    // service is missing or of another class, the cast gives null and the table is cleared.
    big::SetOpenFileTable(kyv != nullptr ? static_cast<big::OpenFileTable*>(kyv) : nullptr);

    com::Object* loader = classes.FindService(kLoaderInterface);
    if (loader == nullptr) loader = classes.CreateAndPublish(kLoaderClass, kLoaderInterface);

    QEL_RegisterUserManagerClasses(classes);
    com::Object* users = classes.FindService(kQeLUserManagerInterfaceName);
    if (users == nullptr)
        users = classes.CreateAndPublish(QeLUserManagerImplementation::ClassRecord()->name, kQeLUserManagerInterfaceName);

    // A missing random-seed service is logged but does not fail the call, unlike the three checked
    // at the end.
    mth::MTH_RegisterRandomSeedClass(classes);
    if (classes.FindService(mth::MTH_RandomSeedInterfaceName) == nullptr &&
        classes.CreateAndPublish(mth::MTH_RandomSeedClassName, mth::MTH_RandomSeedInterfaceName) == nullptr)
        std::fprintf(stderr, "[Kernel] cannot create %s\n", mth::MTH_RandomSeedClassName);
    // Filled once per process, so destroying the services and creating them again does not restart
    // the table.
    static bool tableFilled = false;
    if (!tableFilled) MTH_FillRandomTable();
    tableFilled = true;

    if (bigFile == nullptr) std::fprintf(stderr, "[Kernel] cannot create %s\n", kBigFileClass);
    if (loader == nullptr) std::fprintf(stderr, "[Kernel] cannot create %s\n", kLoaderClass);
    if (users == nullptr) std::fprintf(stderr, "[Kernel] cannot create the user-manager service\n");
    return bigFile != nullptr && loader != nullptr && users != nullptr;
}

// The table pointer is cleared first, as releasing the services may destroy the object it points
// to.
void ENG_DestroyResourceServices() {
    big::SetOpenFileTable(nullptr);
    com::ClassManager::Get().ReleaseServices();
}

bool ENG_OpenDataFolder(const std::string& path) {
    big::Interface* bigFile = big::GetInterface();
    if (bigFile == nullptr || !bigFile->Open(path.c_str())) {
        if (auto* kyv = dynamic_cast<big::ImplementationKyvFS*>(bigFile))
            std::fprintf(stderr, "[Kernel] data folder \"%s\": %s\n", path.c_str(), kyv->LastError().c_str());
        return false;
    }
    std::fprintf(stderr, "[Kernel] data folder \"%s\" opened\n", path.c_str());
    return true;
}

// A folder that names no configuration is a success and leaves the values as they are; one that is
// named but cannot be read in full is a failure.
bool ENG_ApplyTargetConfiguration(const ENG_CommandLine& cl) {
    big::Interface* bigFile = big::GetInterface();
    const uint32_t key = bigFile != nullptr ? bigFile->GetConfigKey() : 0;
    if (key == 0) {
        std::fprintf(stderr, "[Kernel] the data folder names no target configuration\n");
        return true;
    }
    Stream* stream = nullptr;
    if (!bigFile->OpenEntry(key, &stream, big::kEntryInMemory) || stream == nullptr) {
        std::fprintf(stderr, "[Kernel] target configuration $k%08X cannot be read\n", key);
        return false;
    }
    std::string text(stream->GetSize(), '\0');
    const bool whole = stream->Read(text.data(), uint32_t(text.size())) == text.size();
    // Released before the result is tested, so that both outcomes give the stream back.
    bigFile->ReleaseStream(stream);
    if (!whole) {
        std::fprintf(stderr, "[Kernel] target configuration $k%08X cannot be read\n", key);
        return false;
    }

    CFG_TextOptions options;
    options.target = cl.cfgTarget;
    options.defines = cl.cfgDefines;
    options.undefines = cl.cfgUndefines;
    options.projectPath = SYS_GetBasePath();
    char folder[260] = {};
    bigFile->GetDirectory(folder, sizeof folder);
    options.currPath = folder;
    options.exePath = SYS_GetExeFolder();
    // Errors in the text are counted and logged only; the call still succeeds.
    const CFG_TextResult result = CFG_ReadText(text, options);
    std::fprintf(stderr, "[Kernel] target configuration $k%08X: %zu values, target \"%s\", %u errors\n", key,
                 result.values.size(), result.target.c_str(), result.errorCount);
    return true;
}

void ENG_CloseDataFolder() {
    if (big::Interface* bigFile = big::GetInterface()) bigFile->Close();
}

// Run after the target configuration is read, since the CFG_Get calls below take their values from
// it.
void ENG_ApplyConfigVariables() {
    const uint32_t swapKey = CFG_GetHex("BIG_SwapKey");
    if (swapKey != 0) std::fprintf(stderr, "[Kernel] swap table $k%08X\n", swapKey);
    // Called with key 0 as well, when no swap table is configured.
    if (loa::Interface* loader = loa::GetInterface()) loader->LoadSwapTable(swapKey);
    SCR_LoadUniverse();
    SCR_ReloadGlobalLibraries();
    int found = 0;
    // The ratio is set only if the key is present, so the renderer otherwise keeps its own.
    const int32_t ratioKind = CFG_GetInt("Z3D_ScreenRatio", &found);
    if (Z3D_Renderer* renderer = Z3D_GetRenderer(); renderer != nullptr && found != 0)
        renderer->screenFit.ratioKind = uint32_t(ratioKind);
    // In KiB; 256 MiB without the key. A negative value is read as none.
    found = 0;
    const int32_t textureKiB = CFG_GetInt("Z3D_TextureMemorySize", &found);
    // The default 0x40000 is 262144 KiB, or 268435456 bytes. A configured 0 is taken as a budget
    // of zero, not as the default. The 64-bit type keeps 4194304 KiB, which is 4 GiB, from
    // wrapping in the multiplication.
    const uint64_t budgetKiB = found != 0 && textureKiB >= 0 ? uint64_t(textureKiB) : 0x40000u;
    if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->SetMemoryBudget(budgetKiB * 1024);
}

// Names are matched exactly, including case. A missing or unknown name gives 0, and one name keeps
// the id passed in.
int32_t ENG_ProjectIdFromConfig(int32_t current) {
    std::string name;
    if (!CFG_GetValue("ProjectID", name)) return 0;
    if (name == "TOLM") return 1;
    if (name == "MERRITS") return 3;
    if (name == "CALVEN") return current;
    return 0;
}
