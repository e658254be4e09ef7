/*
 * Loads native libraries with dlopen and finds their classes by name or id. A module is a slot
 * numbered by its position: AddModule fills it, Load opens the file, calls the boot entry and
 * keeps the class table it hands back, and Unload empties the slot but leaves the number valid for
 * another Load. Lookups walk the modules in the order they were added, skipping those without a
 * table. The SetBoot calls must come before the Load they are meant for, because the boot record
 * is filled from their values there.
 */
#include "kernel/SharedLibraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <deque>

namespace slib {
namespace {

struct Module {
    std::string path;
    std::string bootEntry;
    int32_t bootValue = 0;
    std::string serviceName;
    int32_t kind = 0;
    void* handle = nullptr;
    // Set only after a successful boot and dropped before the handle is closed; lookups treat null
    // as not loaded.
    const QelClassTable* classes = nullptr;
    QelNativeInstance* service = nullptr;
};

// A deque, because appending leaves references to existing elements valid: the Module pointer that
// Load holds survives an AddModule made from within a boot entry.
std::deque<Module> g_modules;
const QelModelSingleton* g_singleton = nullptr;
const QelEngineCallback* g_callbacks = nullptr;
uint32_t g_callbackCount = 0;
QelAddHookFunction g_addHook = nullptr;
QelRemoveHookFunction g_removeHook = nullptr;

Module* ModuleAt(int32_t module) {
    return module >= 0 && size_t(module) < g_modules.size() ? &g_modules[size_t(module)] : nullptr;
}

const QelNativeClass* ClassIn(const QelClassTable* table, const char* className) {
    if (table == nullptr || table->classes == nullptr || className == nullptr) return nullptr;
    for (uint32_t i = 0; i < table->classCount; ++i) {
        const QelNativeClass& c = table->classes[i];
        // Classes without a create function are not offered, so callers can call create unchecked.
        if (c.name != nullptr && c.create != nullptr && std::strcmp(c.name, className) == 0) return &c;
    }
    return nullptr;
}

void DestroyInstance(QelNativeInstance* instance) {
    if (instance != nullptr && instance->ops != nullptr && instance->ops->destroy != nullptr)
        instance->ops->destroy(instance);
}

}  // namespace

int32_t AddModule(const char* path, const char* bootEntry, int32_t bootValue, const char* serviceName,
                  int32_t kind) {
    Module m;
    m.path = path != nullptr ? path : "";
    m.bootEntry = bootEntry != nullptr ? bootEntry : "";
    m.bootValue = bootValue;
    m.serviceName = serviceName != nullptr ? serviceName : "";
    m.kind = kind;
    g_modules.push_back(std::move(m));
    return int32_t(g_modules.size() - 1);
}

int32_t Load(int32_t module) {
    Module* m = ModuleAt(module);
    if (m == nullptr) return LoadFailed;
    if (m->handle == nullptr) {
        // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
        // keeps this library's symbols from being used to resolve those of libraries loaded later.
        m->handle = dlopen(m->path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m->handle == nullptr) {
            std::fprintf(stderr, "[SharedLib] cannot load %s: %s\n", m->path.c_str(), dlerror());
            return LoadFailed;
        }
    }
    // Already booted: a repeated Load neither boots again nor makes a second service.
    if (m->classes != nullptr) return LoadedWithClasses;
    auto boot = reinterpret_cast<QelBootFunction>(dlsym(m->handle, m->bootEntry.c_str()));
    if (boot == nullptr) {
        // Not a library of ours: nothing of it is kept.
        std::fprintf(stderr, "[SharedLib] %s has no boot entry %s; refused\n", m->path.c_str(), m->bootEntry.c_str());
        dlclose(m->handle);
        m->handle = nullptr;
        return LoadedNoBoot;
    }
    QelBootRecord record{};
    record.moduleNumber = module;
    record.bootValue = m->bootValue;
    record.singleton = g_singleton;
    record.callbacks = g_callbacks;
    record.callbackCount = g_callbackCount;
    record.addHook = g_addHook;
    record.removeHook = g_removeHook;
    if (boot(QEL_NATIVE_BOOT_REASON, &record) == 0 || record.classTable == nullptr) {
        std::fprintf(stderr, "[SharedLib] %s: the boot entry gave no class table\n", m->path.c_str());
        // The handle stays open here, so a later Load skips dlopen and calls the boot entry again.
        return LoadedNoBoot;
    }
    m->classes = record.classTable;
    if (!m->serviceName.empty())
        if (const QelNativeClass* c = ClassIn(m->classes, m->serviceName.c_str())) m->service = c->create();
    return LoadedWithClasses;
}

void Unload(int32_t module) {
    Module* m = ModuleAt(module);
    if (m == nullptr) return;
    // The service goes first, while the file is still open, since its destroy function may be code
    // of that library.
    DestroyInstance(m->service);
    m->service = nullptr;
    m->classes = nullptr;
    if (m->handle != nullptr) dlclose(m->handle);
    m->handle = nullptr;
}

int32_t ModuleCount() { return int32_t(g_modules.size()); }

const char* ModulePath(int32_t module) {
    const Module* m = ModuleAt(module);
    return m != nullptr ? m->path.c_str() : nullptr;
}

const QelClassTable* ClassTable(int32_t module) {
    const Module* m = ModuleAt(module);
    return m != nullptr ? m->classes : nullptr;
}

const QelNativeClass* FindClass(const char* className) {
    for (const Module& m : g_modules)
        if (const QelNativeClass* c = ClassIn(m.classes, className)) return c;
    return nullptr;
}

const QelNativeClass* FindClassById(uint32_t classId) {
    for (const Module& m : g_modules) {
        if (m.classes == nullptr || m.classes->classes == nullptr) continue;
        for (uint32_t i = 0; i < m.classes->classCount; ++i)
            if (m.classes->classes[i].classId == classId && m.classes->classes[i].fieldCount > 0)
                return &m.classes->classes[i];
    }
    return nullptr;
}

QelNativeInstance* CreateInstance(const char* className) {
    const QelNativeClass* c = FindClass(className);
    return c != nullptr ? c->create() : nullptr;
}

void SetBootSingleton(const QelModelSingleton* singleton) { g_singleton = singleton; }

void SetBootCallbacks(const QelEngineCallback* callbacks, uint32_t count) {
    g_callbacks = callbacks;
    g_callbackCount = count;
}

void SetBootHooks(QelAddHookFunction add, QelRemoveHookFunction remove) {
    g_addHook = add;
    g_removeHook = remove;
}

void Reset() {
    // Module has no destructor that closes its handle, so each one is unloaded before the list is
    // cleared. Numbering then restarts at 0.
    for (size_t i = 0; i < g_modules.size(); ++i) Unload(int32_t(i));
    g_modules.clear();
}

}  // namespace slib
