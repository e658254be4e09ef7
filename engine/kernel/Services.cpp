/*
 * Brings up the file, loader and user-manager services through the class manager, and opens and
 * closes the data folder on the file service. Opening the folder and applying the configuration
 * need those services: without them the first returns false and the second does nothing.
 */
#include <cstdio>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Config.h"
#include "core/com/ClassManager.h"
#include "kernel/Startup.h"
#include "platform/UserManager.h"

namespace {

constexpr const char* kBigFileClass = "big::ImplementationKyvFS";
constexpr const char* kBigFileInterface = "big::Interface";
constexpr const char* kLoaderClass = "loa::Implementation";
constexpr const char* kLoaderInterface = "loa::Interface";

}  // namespace

bool ENG_CreateResourceServices() {
    com::ClassManager& classes = com::ClassManager::Get();
    // CreateAndPublish names its classes by string, so their records are registered before it is
    // called.
    big::BIG_RegisterClasses(classes);
    loa::LOA_RegisterClasses(classes);

    com::Object* bigFile = classes.FindService(kBigFileInterface);
    // A service already published is kept, so calling this again does not replace it.
    if (bigFile == nullptr) bigFile = classes.CreateAndPublish(kBigFileClass, kBigFileInterface);
    // The region streams reach the container files through this table.
    auto* kyv = dynamic_cast<big::ImplementationKyvFS*>(bigFile);
    // The table is the file service itself seen through another base, not a separate object. A
    // file service of another class, or none, sets it to null.
    big::SetOpenFileTable(kyv != nullptr ? static_cast<big::OpenFileTable*>(kyv) : nullptr);

    com::Object* loader = classes.FindService(kLoaderInterface);
    if (loader == nullptr) loader = classes.CreateAndPublish(kLoaderClass, kLoaderInterface);

    QEL_RegisterUserManagerClasses(classes);
    com::Object* users = classes.FindService(kQeLUserManagerInterfaceName);
    if (users == nullptr)
        users = classes.CreateAndPublish(QeLUserManagerImplementation::ClassRecord()->name, kQeLUserManagerInterfaceName);

    // Failures are reported after all three services were tried, so one run names each missing
    // one.
    if (bigFile == nullptr) std::fprintf(stderr, "[Kernel] cannot create %s\n", kBigFileClass);
    if (loader == nullptr) std::fprintf(stderr, "[Kernel] cannot create %s\n", kLoaderClass);
    if (users == nullptr) std::fprintf(stderr, "[Kernel] cannot create the user-manager service\n");
    return bigFile != nullptr && loader != nullptr && users != nullptr;
}

void ENG_DestroyResourceServices() {
    // Cleared before the services are released, as the table may point into the file service.
    big::SetOpenFileTable(nullptr);
    com::ClassManager::Get().ReleaseServices();
}

bool ENG_OpenDataFolder(const std::string& path) {
    big::Interface* bigFile = big::GetInterface();
    if (bigFile == nullptr || !bigFile->Open(path.c_str())) {
        // Casting a null pointer gives null, so without a file service this returns false with no
        // message.
        if (auto* kyv = dynamic_cast<big::ImplementationKyvFS*>(bigFile))
            std::fprintf(stderr, "[Kernel] data folder \"%s\": %s\n", path.c_str(), kyv->LastError().c_str());
        return false;
    }
    std::fprintf(stderr, "[Kernel] data folder \"%s\" opened\n", path.c_str());
    return true;
}

void ENG_CloseDataFolder() {
    if (big::Interface* bigFile = big::GetInterface()) bigFile->Close();
}

void ENG_ApplyConfigVariables() {
    if (loa::Interface* loader = loa::GetInterface()) loader->LoadSwapTable(CFG_GetHex("BIG_SwapKey"));
}
