/*
 * Wraps objects created by native libraries as engine components, and lets scripts call their
 * methods and hook their fields. Loading stores the class name and raw state, then
 * AINATIVE_CreateObject finds the class, builds the native object, reads the state into it and
 * starts it; activation is a separate step run by OnLoaded. The stored state stays in the wrapper,
 * so Reinit and Clone can apply it again. Hooks live in one global list tied to a wrapper by its
 * object handle, and must be removed before the native object whose fields they point into is
 * destroyed.
 */
#include "script/vm/NativeAI.h"

#include <cstdio>
#include <list>
#include <set>

#include "kernel/Frame.h"
#include "kernel/SharedLibraries.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/Reflection.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/NativeChunk.h"
#include "script/vm/NativeReflect.h"
#include "world/Object.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"

namespace {

// Every wrapper alive, so that a component pointer from a native library
// is only used when it is one.
std::set<AINATIVE*> g_wrappers;
// Handles are given out once per wrapper, on its first successful creation, and serve as the
// hooks' key.
uint32_t g_nextHandle = 0;

struct HookRecord {
    QelHookFunction function;
    void* field;
    ENG_Hook* hook;
    int32_t kind;
    uint32_t key;
    uint32_t fieldIndex;
};
// A list: records keep their addresses (the kernel's records point at them).
std::list<HookRecord> g_hookRecords;

void RemoveRecord(std::list<HookRecord>::iterator r) {
    // The engine's hook holds the record's address, so it is removed before the record is freed.
    ENG_RemoveHook(r->kind, r->hook);
    g_hookRecords.erase(r);
}

void DestroyNative(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    // The wrapper is emptied before the library's destroy runs, so code reached from there sees no
    // native object. A missing ops table or entry is tolerated, as in the other calls.
    c->native = nullptr;
    c->classRecord = nullptr;
    if (n != nullptr && n->ops != nullptr && n->ops->destroy != nullptr) n->ops->destroy(n);
}

void ReadReflected(QelNativeInstance* n, const QelNativeClass* c, const std::vector<uint8_t>& bytes, bool swapped) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, swapped);
    AINATIVE_ReadFields(n, c, reader);
}

// A class with a reflection description reads its fields through the
// engine's field types; any other gets the state block as it is stored.
void ReadState(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    // Empty state leaves the native object as its constructor made it.
    if (n == nullptr || c->state.empty()) return;
    if (AINATIVE_HasReflectedState(c->classRecord)) {
        ReadReflected(n, c->classRecord, c->state, c->stateSwapped);
        return;
    }
    if (n->ops == nullptr || n->ops->readState == nullptr) return;
    // These bytes are passed on unswapped; only the reflected path above applies stateSwapped.
    n->ops->readState(n, c->state.data(), uint32_t(c->state.size()));
}

void Start(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    if (n != nullptr && n->ops != nullptr && n->ops->start != nullptr) n->ops->start(n);
}

void OnLoadedStep(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    if (n != nullptr && n->ops != nullptr && n->ops->activate != nullptr) n->ops->activate(n);
}

MDF* CreatePrototype() { return new (std::nothrow) AINATIVE; }

}  // namespace

AINATIVE::AINATIVE() {
    typeKey = AINATIVE_TypeNumber;
    g_wrappers.insert(this);
}

AINATIVE::~AINATIVE() {
    // Hooks never outlive the object their fields belong to.
    AINATIVE_RemoveHooks(this);
    g_wrappers.erase(this);
    DestroyNative(this);
}

void AINATIVE::Unregister(bool deleteSelf) {
    // When Release returns false nothing is torn down, and hooks and native object stay usable.
    if (!wor::Release(this)) return;
    AINATIVE_RemoveHooks(this);
    DestroyNative(this);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void AINATIVE::Reinit() {
    MDF_ReinitBase(this);
    // The same native object is reused: it gets the stored state again and is started again,
    // dropping changes only in fields that the state covers.
    ReadState(this);
    Start(this);
}

void AINATIVE::Update() {
    QelNativeInstance* n = native;
    if (n != nullptr && n->ops != nullptr && n->ops->update != nullptr) n->ops->update(n, ENG_FrameTime());
}

MDF* AINATIVE::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<AINATIVE>(newOwner, existing); }

MDF* AINATIVE::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    auto* copy = static_cast<AINATIVE*>(NewInstance(newOwner, existing));
    if (copy == nullptr) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    (void)duplicationFlags;
    copy->className = className;
    copy->state = state;
    copy->stateSwapped = stateSwapped;
    // This already reads the stored state into the copy and starts it, so name, state and swap
    // flag must be set beforehand.
    AINATIVE_CreateObject(copy);
    // The copy takes the source's present state, not the stored one.
    if (native != nullptr && copy->native != nullptr && AINATIVE_HasReflectedState(classRecord)) {
        // The live fields are written to a memory chunk and read back into the copy, over the
        // stored values. The chunk is in native byte order, hence no swap. Classes without a
        // reflection description keep the stored state and are not activated here.
        AINATIVE_ChunkWriter writer;
        AINATIVE_WriteFields(native, classRecord, writer);
        ReadReflected(copy->native, copy->classRecord, writer.Bytes(), false);
        OnLoadedStep(copy);
    }
    return copy;
}

void AINATIVE::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, &AINATIVE_Load, "AINATIVE_Load");
}

void AINATIVE::OnLoaded() { OnLoadedStep(this); }

void AINATIVE_CreateObject(AINATIVE* c) {
    // Makes the call repeatable: an earlier native object is destroyed before its replacement is
    // made.
    DestroyNative(c);
    c->classRecord = nullptr;
    if (c->className.empty()) return;
    c->classRecord = slib::FindClass(c->className.c_str());
    c->native = c->classRecord != nullptr ? c->classRecord->create() : nullptr;
    // Covers both an unknown class and a create that returned null. The name and state are kept,
    // and later updates and reinitialisations skip the missing object.
    if (c->native == nullptr) {
        std::fprintf(stderr, "[AI] no loaded native library offers class \"%.128s\": the component stays empty\n",
                     c->className.c_str());
        return;
    }
    // The back pointer and handle are set before any state is read or start runs, so library code
    // called from there can already rely on them. A wrapper that has a handle keeps it when its
    // object is created anew.
    c->native->component = c;
    if (c->objectHandle == 0xFFFFFFFFu) c->objectHandle = g_nextHandle++;
    ReadState(c);
    Start(c);
}

void* AINATIVE_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<AINATIVE>(request, reader, header);
    if (c == nullptr) return nullptr;
    AINATIVE_Stored stored;
    if (!AINATIVE_ReadStored(reader, stored))
        std::fprintf(stderr, "[AI] $k%08X: the native object's data ends early; what was read is kept\n",
                     request->key);
    c->className = stored.className;
    c->state = std::move(stored.state);
    // State is decoded later, possibly more than once, so the file's byte order must be remembered
    // with the bytes.
    c->stateSwapped = reader.Swap();
    MDF_LoadClose(reader);
    AINATIVE_CreateObject(c);
    return c;
}

void AINATIVE_InstallEngineType() { ViD_SetEngineTypeFactory(AINATIVE_TypeNumber, &CreatePrototype); }

// Calls a named method on the object's first native component. Returns -1 when the component,
// published classes, method or native object is missing; otherwise the method's own result is
// passed through.
int32_t SCR_CallAINativeOperation(OBJ* object, const char* method, SCR_Stock* stock) {
    if (object == nullptr) return -1;
    auto* c = static_cast<AINATIVE*>(OBJ_GetNthComponent(object, AINATIVE_TypeNumber, 0));
    const reflx::ClassRegistrator* classes = reflx::ClassRegistrator::Published();
    if (c == nullptr || classes == nullptr) return -1;
    const QelNativeClass* k = classes->FindClass(c->className.c_str());
    const QelNativeMethod* m = classes->FindMethod(k, method);
    if (m == nullptr || c->native == nullptr) return -1;
    // The argument block: the stock's address, then zero words, 24 bytes.
    struct {
        SCR_Stock* stock;
        uint32_t zero[4];
    } block{stock, {}};
    // An 8-byte pointer and four 4-byte words give 24, so this layout requires 64-bit pointers.
    static_assert(sizeof block == 24);
    const QelArgumentDescriptor arguments{&block, uint32_t(sizeof block), AINATIVE_ArgumentTag, 0};
    return m->invoke(c->native, &arguments);
}

void* AINATIVE_AddHook(int32_t kind, void* component, uint32_t field, QelHookFunction function) {
    auto* c = static_cast<AINATIVE*>(component);
    // The set lookup compares the address alone and comes before the first dereference, so a stale
    // or foreign pointer is rejected here. The field index must be below fieldCount: with 3
    // fields, 2 is accepted and 3 is not.
    if (function == nullptr || g_wrappers.count(c) == 0 || c->native == nullptr ||
        !AINATIVE_HasReflectedState(c->classRecord) || field >= c->classRecord->fieldCount)
        return nullptr;
    void* data = reinterpret_cast<uint8_t*>(c->native) + c->classRecord->fields[field].offset;
    // The record is listed first because the engine needs its final address as the hook's data; if
    // the engine refuses the hook, the record is taken out again.
    g_hookRecords.push_back({function, data, nullptr, kind, c->objectHandle, field});
    HookRecord& r = g_hookRecords.back();
    r.hook = ENG_AddHook(kind, &AINATIVE_HookCall, &r, r.key, field);
    if (r.hook == nullptr) {
        g_hookRecords.pop_back();
        return nullptr;
    }
    return &r;
}

void AINATIVE_RemoveHook(void* hook) {
    for (auto r = g_hookRecords.begin(); r != g_hookRecords.end(); ++r)
        if (&*r == hook) {
            RemoveRecord(r);
            return;
        }
}

void AINATIVE_HookCall(ENG_Hook* hook, SCR_Stock* stock) {
    const auto* r = static_cast<const HookRecord*>(hook->data);
    static_assert(sizeof(SCR_Stock) == QEL_HOOK_STOCK_SIZE);
    const QelArgumentDescriptor value{stock, QEL_HOOK_STOCK_SIZE, QEL_HOOK_STOCK_TAG, 0};
    // The library function gets the address of the live field, not a copy, along with the stock as
    // a tagged argument.
    r->function(r->field, &value);
}

void AINATIVE_RemoveHooks(AINATIVE* c) {
    for (auto r = g_hookRecords.begin(); r != g_hookRecords.end();) {
        // The successor is taken first, since removing the record invalidates r.
        auto next = std::next(r);
        if (r->key == c->objectHandle) RemoveRecord(r);
        r = next;
    }
}

uint32_t AINATIVE_HookCount(const AINATIVE* c) {
    uint32_t n = 0;
    for (const HookRecord& r : g_hookRecords) n += r.key == c->objectHandle ? 1 : 0;
    return n;
}

