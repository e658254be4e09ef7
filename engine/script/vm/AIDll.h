#pragma once
// Native script libraries: one shared library per script model that names
// one ("<name>_f.so" in the program's folder), loaded once for every
// component that uses it, with one instance of the model's native class per
// component; and the model singleton that library code reaches the engine
// through.

#include <cstdint>
#include <deque>

#include "core/GrowArray.h"
#include "script/vm/NativeAbi.h"

constexpr uint32_t SCR_AIDll_PathSize = 260;
constexpr uint32_t SCR_AIDll_MaxNameLength = 63;
constexpr int32_t SCR_AIDll_NotRegistered = -1;

struct SCR_AIDll_Binding;

struct SCR_AIDll_Library {
    char path[SCR_AIDll_PathSize] = {};
    int32_t userCount = 0;
    GrowArray users{sizeof(SCR_AIDll_Binding*), 10};
    int32_t moduleNumber = SCR_AIDll_NotRegistered;
    int32_t loadState = 0;  // 0 not loaded yet, else the shared-library service's load result
};

// Records are appended only, and never move: bindings keep their addresses.
struct SCR_AIDll_LibraryList {
    std::deque<SCR_AIDll_Library> records;
};

struct SCR_AIDll_Binding {
    void* component = nullptr;  // the SCR_Component it serves
    uint32_t attached = 0;
    SCR_AIDll_Library* library = nullptr;
    QelNativeInstance* instance = nullptr;
};

struct SCR_AIDll_User {
    const char* name;
    SCR_AIDll_Binding* user;
};

// Created with the model singleton on the first call.
SCR_AIDll_LibraryList* SCR_AIDll_GetLibraryList();
const QelModelSingleton* SCR_AIDll_GetModelSingleton();

// A library name is a plain token of letters, digits and "_" (at most 63)
// that the configuration lists in "AI_LibrariesList" (names separated by
// commas, semicolons or blanks, compared ignoring case).
bool SCR_AIDll_IsAllowedName(const char* name);
// The library's path inside the program's folder; false when the name is
// not allowed (logged) or the path does not fit.
bool SCR_AIDll_MakePath(const char* name, char* path, uint32_t capacity);

SCR_AIDll_Library* SCR_AIDll_FindLibrary(SCR_AIDll_LibraryList* list, const char* name);
// The record of the name, appended and registered with the shared-library
// service when new; null when the name is refused.
SCR_AIDll_Library* SCR_AIDll_LoadLibrary(SCR_AIDll_LibraryList* list, const char* name, SCR_AIDll_Binding* user,
                                         const char* bootEntry, int32_t bootValue, bool nameAsService);
int32_t SCR_AIDll_AttachUser(const SCR_AIDll_User& who, const char* bootEntry, int32_t bootValue, int32_t flag);
void SCR_AIDll_DetachUser(SCR_AIDll_LibraryList* list, SCR_AIDll_Binding* user);
SCR_AIDll_Library* SCR_AIDll_FindLibraryOfUser(SCR_AIDll_LibraryList* list, SCR_AIDll_Binding* user);
int32_t SCR_AIDll_RemoveUser(SCR_AIDll_Library* record, SCR_AIDll_Binding* user);
void SCR_AIDll_RemoveAllUsers(SCR_AIDll_Library* record);

// Binds with the head model's library and class names (null or empty: none).
void SCR_AIDll_BindNamed(SCR_AIDll_Binding* binding, void* component, const char* libraryName,
                         const char* className);
void SCR_AIDll_Unbind(SCR_AIDll_Binding* binding);
void SCR_AIDll_DestroyInstance(SCR_AIDll_Binding* binding);
void SCR_AIDll_UpdateInstance(SCR_AIDll_Binding* binding, float frameTime);
// The instance's call operation, -2 without an instance.
int32_t SCR_AIDll_CallInstance(SCR_AIDll_Binding* binding, int32_t a, int32_t b);

// The handler of messages with ids above 1,000,000,000 that a library
// installed, and the game modules' manager it offered (null when none).
QelMessageHandler SCR_AIDll_MessageHandler();
void* SCR_AIDll_Manager();

// How the model singleton reads a component (installed by the script
// component code).
struct SCR_AIDll_ComponentAccess {
    SCR_AIDll_Binding* (*binding)(void* component);
    void* (*initialVariables)(void* component);
    void* (*currentVariables)(void* component);
};
void SCR_AIDll_SetComponentAccess(const SCR_AIDll_ComponentAccess& access);

// Detaches every user and forgets every record (tests and shut-down).
void SCR_AIDll_ResetAll();
