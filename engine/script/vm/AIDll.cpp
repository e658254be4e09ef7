/*
 * Binds script components to native classes that live in shared libraries. Binding a component
 * checks the library name against a configured list, registers one record per resolved path, loads
 * the module when its first user attaches, then creates and starts an instance. Update and call
 * requests go straight to that instance through its ops table. Each record counts its users, and
 * when the last one detaches the module is unloaded while the record stays for a later load. The
 * record list, message handler and manager are shared by the whole process and dropped together by
 * the reset.
 */
#include "script/vm/AIDll.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Config.h"
#include "core/Sys.h"
#include "kernel/EngineKernel.h"
#include "kernel/SharedLibraries.h"

namespace {

constexpr int32_t kGameProject = 1;
constexpr int32_t kModuleKind = 2;

// Created on first request and owned here until SCR_AIDll_ResetAll deletes it.
SCR_AIDll_LibraryList* g_list = nullptr;
QelMessageHandler g_messageHandler = nullptr;
void* g_manager = nullptr;
SCR_AIDll_ComponentAccess g_access{};

// ---- the model singleton ----
intptr_t CallRecord(void* record, intptr_t argument) {
    // The first pointer-sized bytes of a record hold the function to call, and the record itself
    // is passed back as its first argument. A null record or function gives 0.
    if (record == nullptr) return 0;
    using RecordFunction = intptr_t (*)(void*, intptr_t);
    RecordFunction f;
    std::memcpy(&f, record, sizeof f);
    return f != nullptr ? f(record, argument) : 0;
}

QelNativeInstance* NativeInstanceOf(void* component) {
    // Until SCR_AIDll_SetComponentAccess has supplied the hooks, the lookups on components answer
    // null.
    if (component == nullptr || g_access.binding == nullptr) return nullptr;
    SCR_AIDll_Binding* b = g_access.binding(component);
    return b != nullptr ? b->instance : nullptr;
}

void* InitialVariablesOf(void* component) {
    return component != nullptr && g_access.initialVariables ? g_access.initialVariables(component) : nullptr;
}

void* CurrentVariablesOf(void* component) {
    return component != nullptr && g_access.currentVariables ? g_access.currentVariables(component) : nullptr;
}

constexpr QelModelSingletonOps kSingletonOps = {&CallRecord, &NativeInstanceOf, &InitialVariablesOf,
                                                &CurrentVariablesOf};
const QelModelSingleton kSingleton = {&kSingletonOps};

bool IsGameProject() {
    const EngineKernel* k = ENG_GetKernel();
    // With no kernel present the process counts as the game project.
    return k == nullptr || k->projectId == kGameProject;
}

void DestroyNative(SCR_AIDll_Binding* binding) {
    QelNativeInstance* instance = binding->instance;
    // The pointer is cleared before destroy runs, so code reached from the destructor finds no
    // instance and cannot destroy it twice.
    binding->instance = nullptr;
    if (instance != nullptr && instance->ops != nullptr && instance->ops->destroy != nullptr)
        instance->ops->destroy(instance);
}

bool AnyLibraryInUse() {
    if (g_list == nullptr) return false;
    for (const SCR_AIDll_Library& r : g_list->records)
        if (r.userCount > 0) return true;
    return false;
}

// The handler and the manager of the first loaded library that offers them.
void InstallLibraryServices() {
    // Handler and manager are searched for separately, so they may come from different libraries.
    // A search that finds nothing keeps the earlier value. The list must already exist.
    for (const SCR_AIDll_Library& r : g_list->records) {
        const QelClassTable* table = r.loadState == slib::LoadedWithClasses ? slib::ClassTable(r.moduleNumber) : nullptr;
        if (table == nullptr) continue;
        if (table->messageHandler != nullptr) {
            g_messageHandler = table->messageHandler;
            break;
        }
    }
    for (const SCR_AIDll_Library& r : g_list->records) {
        const QelClassTable* table = r.loadState == slib::LoadedWithClasses ? slib::ClassTable(r.moduleNumber) : nullptr;
        if (table != nullptr && table->manager != nullptr) {
            g_manager = table->manager;
            break;
        }
    }
}

}  // namespace

SCR_AIDll_LibraryList* SCR_AIDll_GetLibraryList() {
    if (g_list == nullptr) {
        g_list = new SCR_AIDll_LibraryList;
        // Registered along with the list, hence before any module can be loaded through it.
        slib::SetBootSingleton(&kSingleton);
    }
    return g_list;
}

const QelModelSingleton* SCR_AIDll_GetModelSingleton() { return &kSingleton; }

bool SCR_AIDll_IsAllowedName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    const size_t length = std::strlen(name);
    if (length > SCR_AIDll_MaxNameLength) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Only letters, digits and underscores pass, so a name cannot bring a slash or a dot into
        // the file path.
        if (!std::isalnum(c) && c != '_') return false;
    }
    std::string list;
    if (!CFG_GetValue("AI_LibrariesList", list)) return false;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find_first_of(",; \t", at);
        const std::string token = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The whole token must match, ignoring case: "Foo" is not accepted because of "FooBar". In
        // "A1, B2" the comma and space yield an empty token between the names, which never matches
        // since the length is at least 1.
        if (token.size() == length && strncasecmp(token.c_str(), name, length) == 0) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

bool SCR_AIDll_MakePath(const char* name, char* path, uint32_t capacity) {
    if (!SCR_AIDll_IsAllowedName(name)) return false;
    // The suffix "_f.so" and the terminator take 6 of the 8 extra bytes, so the longest allowed
    // name fits: "Foo" becomes "Foo_f.so".
    char file[SCR_AIDll_MaxNameLength + 8];
    std::snprintf(file, sizeof file, "%s_f.so", name);
    char joined[SCR_AIDll_PathSize];
    if (!SYS_MakeExePath(file, joined, sizeof joined)) return false;
    // Names differing only in case meet the one file there is.
    const std::string resolved = SYS_ResolvePath(joined);
    // The size includes the terminator, and on any failure the caller's buffer is left untouched.
    if (resolved.size() + 1 > capacity) return false;
    std::memcpy(path, resolved.c_str(), resolved.size() + 1);
    return true;
}

SCR_AIDll_Library* SCR_AIDll_FindLibrary(SCR_AIDll_LibraryList* list, const char* name) {
    char path[SCR_AIDll_PathSize];
    if (list == nullptr || !SCR_AIDll_MakePath(name, path, sizeof path)) return nullptr;
    // Records are compared by resolved path, so spellings that lead to the same file share one
    // record.
    for (SCR_AIDll_Library& r : list->records)
        if (strcasecmp(r.path, path) == 0) return &r;
    return nullptr;
}

// Registers the module without loading it; loading waits for SCR_AIDll_AttachUser. A name already
// registered returns its existing record, and the boot arguments are then ignored.
SCR_AIDll_Library* SCR_AIDll_LoadLibrary(SCR_AIDll_LibraryList* list, const char* name, SCR_AIDll_Binding*,
                                         const char* bootEntry, int32_t bootValue, bool nameAsService) {
    if (list == nullptr) return nullptr;
    if (SCR_AIDll_Library* found = SCR_AIDll_FindLibrary(list, name)) return found;
    char path[SCR_AIDll_PathSize];
    // The search above returns null both for a refused name and for one not yet registered;
    // building the path again tells the two apart.
    if (!SCR_AIDll_MakePath(name, path, sizeof path)) {
        std::fprintf(stderr, "[AIDll] native library name \"%.80s\" refused: not a plain name listed by "
                     "AI_LibrariesList\n", name != nullptr ? name : "");
        return nullptr;
    }
    char service[256];
    std::snprintf(service, sizeof service, nameAsService ? "%s" : "Library_%s", name);
    SCR_AIDll_Library& r = list->records.emplace_back();
    std::memcpy(r.path, path, sizeof path);
    r.moduleNumber = slib::AddModule(r.path, bootEntry, bootValue, service, kModuleKind);
    return &r;
}

int32_t SCR_AIDll_AttachUser(const SCR_AIDll_User& who, const char*, int32_t, int32_t) {
    SCR_AIDll_Library* r = SCR_AIDll_FindLibrary(SCR_AIDll_GetLibraryList(), who.name);
    if (r == nullptr) return 0;
    // Only state 0 triggers a load, so later users reuse the module until a detach sets the state
    // back to 0.
    if (r->loadState == 0) r->loadState = slib::Load(r->moduleNumber);
    if (IsGameProject()) InstallLibraryServices();
    if (r->loadState != slib::LoadedWithClasses) return 0;
    // The array takes the address of an element, here a pointer to the binding. Duplicates are not
    // checked, so callers attach only while the binding's attached flag is 0.
    SCR_AIDll_Binding* user = who.user;
    r->users.Push(&user);
    ++r->userCount;
    return 1;
}

SCR_AIDll_Library* SCR_AIDll_FindLibraryOfUser(SCR_AIDll_LibraryList* list, SCR_AIDll_Binding* user) {
    if (list == nullptr || list->records.empty()) return nullptr;
    // A null user selects the first record, which lets SCR_AIDll_DetachUser clear that library
    // completely.
    if (user == nullptr) return &list->records.front();
    for (SCR_AIDll_Library& r : list->records)
        if (r.users.Find(&user) >= 0) return &r;
    return nullptr;
}

// Returns the number of users left, or -1 if the binding is not among them. The last entry may
// move into the gap, so user order is not kept. The attached flag is left to the caller.
int32_t SCR_AIDll_RemoveUser(SCR_AIDll_Library* record, SCR_AIDll_Binding* user) {
    const int32_t at = record->users.Find(&user);
    if (at < 0) return -1;
    --record->userCount;
    record->users.RemoveSwap(uint32_t(at));
    DestroyNative(user);
    return record->userCount;
}

void SCR_AIDll_RemoveAllUsers(SCR_AIDll_Library* record) {
    while (record->users.Count() > 0) {
        --record->userCount;
        SCR_AIDll_Binding* user = record->users.Get<SCR_AIDll_Binding*>(0);
        DestroyNative(user);
        // These bindings do not pass through SCR_AIDll_Unbind, so their flag is cleared here.
        user->attached = 0;
        record->users.RemoveAt(0);
    }
    record->userCount = 0;
    record->users.Free();
}

void SCR_AIDll_DetachUser(SCR_AIDll_LibraryList* list, SCR_AIDll_Binding* user) {
    SCR_AIDll_Library* r = SCR_AIDll_FindLibraryOfUser(list, user);
    if (r == nullptr) return;
    // With two users the first detach leaves 1 and stops here; the second leaves 0 and goes on to
    // unload.
    if (user != nullptr && SCR_AIDll_RemoveUser(r, user) != 0) return;
    SCR_AIDll_RemoveAllUsers(r);
    // Another library may still serve the handler: it goes with the last one.
    if (IsGameProject() && !AnyLibraryInUse()) {
        g_messageHandler = nullptr;
        g_manager = nullptr;
    }
    // Instances are destroyed before this point because their destroy function is called through
    // their ops table, which needs the module's code to be present.
    slib::Unload(r->moduleNumber);
    r->loadState = 0;
}

// Safe to repeat in stages: a library, attachment or instance already held is kept and only what
// is lacking is obtained. The start function, however, runs on every call that ends with an
// instance.
void SCR_AIDll_BindNamed(SCR_AIDll_Binding* binding, void* component, const char* libraryName,
                         const char* className) {
    if (binding == nullptr) return;
    binding->component = component;
    const bool named = libraryName != nullptr && libraryName[0] != '\0';
    if (binding->library == nullptr && named)
        binding->library = SCR_AIDll_LoadLibrary(SCR_AIDll_GetLibraryList(), libraryName, binding,
                                                 QEL_NATIVE_BOOT_ENTRY, 1, false);
    bool attached = binding->attached != 0;
    if (binding->library != nullptr && !attached &&
        SCR_AIDll_AttachUser({libraryName, binding}, QEL_NATIVE_BOOT_ENTRY, 1, 0) != 0) {
        binding->attached = 1;
        attached = true;
    }
    if (attached && binding->instance == nullptr && className != nullptr && className[0] != '\0') {
        binding->instance = slib::CreateInstance(className);
        if (binding->instance != nullptr) {
            // Component and singleton are set before start, so the instance can use both from its
            // first call.
            binding->instance->component = component;
            binding->instance->singleton = &kSingleton;
        }
    }
    QelNativeInstance* instance = binding->instance;
    if (instance != nullptr && instance->ops != nullptr && instance->ops->start != nullptr)
        instance->ops->start(instance);
}

void SCR_AIDll_Unbind(SCR_AIDll_Binding* binding) {
    // An unattached binding is left alone. The library pointer survives, so a later bind can
    // attach to the same record.
    if (binding == nullptr || binding->attached == 0) return;
    SCR_AIDll_DetachUser(SCR_AIDll_GetLibraryList(), binding);
    binding->attached = 0;
}

void SCR_AIDll_DestroyInstance(SCR_AIDll_Binding* binding) {
    if (binding == nullptr) return;
    DestroyNative(binding);
    binding->attached = 0;
}

void SCR_AIDll_UpdateInstance(SCR_AIDll_Binding* binding, float frameTime) {
    QelNativeInstance* instance = binding != nullptr ? binding->instance : nullptr;
    if (instance != nullptr && instance->ops != nullptr && instance->ops->update != nullptr)
        instance->ops->update(instance, frameTime);
}

int32_t SCR_AIDll_CallInstance(SCR_AIDll_Binding* binding, int32_t a, int32_t b) {
    QelNativeInstance* instance = binding != nullptr ? binding->instance : nullptr;
    // -2 means there is no instance or it takes no calls; other results come from the instance
    // itself.
    if (instance == nullptr || instance->ops == nullptr || instance->ops->call == nullptr) return -2;
    return instance->ops->call(instance, a, b);
}

QelMessageHandler SCR_AIDll_MessageHandler() { return g_messageHandler; }
void* SCR_AIDll_Manager() { return g_manager; }

void SCR_AIDll_SetComponentAccess(const SCR_AIDll_ComponentAccess& access) { g_access = access; }

void SCR_AIDll_ResetAll() {
    if (g_list != nullptr) {
        for (SCR_AIDll_Library& r : g_list->records) {
            // Instances go first, then their module, then the record list, and the module table
            // last, since unloading still needs the module numbers.
            if (r.userCount > 0 || r.users.Count() > 0) SCR_AIDll_RemoveAllUsers(&r);
            slib::Unload(r.moduleNumber);
        }
        delete g_list;
        g_list = nullptr;
    }
    g_messageHandler = nullptr;
    g_manager = nullptr;
    slib::Reset();
}
