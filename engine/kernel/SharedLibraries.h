#pragma once
// The shared-library service: modules registered by path and loaded on
// demand; a module's boot entry hands back its table of native classes,
// which instances are created from by class name.

#include <cstdint>
#include <string>

#include "script/vm/NativeAbi.h"

namespace slib {

enum LoadResult : int32_t { LoadFailed = 0, LoadedNoBoot = 1, LoadedWithClasses = 2 };
constexpr int32_t UnloadedModule = -2;

// Registers a module (nothing is loaded yet); answers its number. Modules
// are only appended; the texts are copied.
int32_t AddModule(const char* path, const char* bootEntry, int32_t bootValue, const char* serviceName,
                  int32_t kind);
// Loads the file, runs its boot entry and creates the service named by the
// module's service name from its classes, when it has such a class.
int32_t Load(int32_t module);
// Destroys the service, forgets the class table and closes the file.
void Unload(int32_t module);

int32_t ModuleCount();
const char* ModulePath(int32_t module);
// The class table of a loaded module, or null.
const QelClassTable* ClassTable(int32_t module);
// The class of that name from the first loaded module that offers it, or null.
const QelNativeClass* FindClass(const char* className);
// The class with that reflection class id from the first loaded module
// that offers one, or null.
const QelNativeClass* FindClassById(uint32_t classId);
// An instance of the class from the first loaded module that offers it, or null.
QelNativeInstance* CreateInstance(const char* className);

// What the boot record hands a library besides its module number.
void SetBootSingleton(const QelModelSingleton* singleton);
void SetBootCallbacks(const QelEngineCallback* callbacks, uint32_t count);
// The hook calls handed to every library booted from now on (null: none).
void SetBootHooks(QelAddHookFunction add, QelRemoveHookFunction remove);

// Unloads every module and forgets them (tests and shut-down).
void Reset();

}  // namespace slib
