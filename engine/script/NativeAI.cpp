/*
 * Keeps a natively implemented object alive inside an engine component and passes the component's
 * life-cycle calls on to it. Loading fills in the class name and the stored state, then
 * AINATIVE_CreateObject finds the class, creates the object, feeds it the state and starts it. The
 * name and state stay in the component, because Reinit reads the state again and Clone builds a
 * second object from both. A component whose class is not found lives on with a null native, which
 * the forwarding steps test for. Scripts reach the object's methods by name through
 * SCR_CallAINativeOperation.
 */
#include "script/NativeAI.h"

#include <cstdio>

#include "kernel/Frame.h"
#include "kernel/SharedLibraries.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/Reflection.h"
#include "script/CoreLibrary.h"
#include "script/NativeChunk.h"
#include "script/NativeReflect.h"
#include "world/Object.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"

namespace {

// The pointers are cleared before destroy runs, so the component no longer shows an object that is
// going away. A second call finds null and does nothing, as when the destructor follows
// Unregister.
void DestroyNative(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    c->native = nullptr;
    c->classRecord = nullptr;
    if (n != nullptr && n->ops != nullptr && n->ops->destroy != nullptr) n->ops->destroy(n);
}

// The stream refers to the caller's bytes, which must outlive this call.
void ReadReflected(QelNativeInstance* n, const QelNativeClass* c, const std::vector<uint8_t>& bytes, bool swapped) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, swapped);
    AINATIVE_ReadFields(n, c, reader);
}

// A class with a reflection description reads its fields through the
// engine's field types; any other gets the state block as it is stored.
void ReadState(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    // With no stored state the object keeps the values its creation gave it.
    if (n == nullptr || c->state.empty()) return;
    if (AINATIVE_HasReflectedState(c->classRecord)) {
        ReadReflected(n, c->classRecord, c->state, c->stateSwapped);
        return;
    }
    if (n->ops == nullptr || n->ops->readState == nullptr) return;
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

// Yields null when memory runs out, instead of throwing.
MDF* CreatePrototype() { return new (std::nothrow) AINATIVE; }

}  // namespace

AINATIVE::AINATIVE() { typeKey = AINATIVE_TypeNumber; }

AINATIVE::~AINATIVE() { DestroyNative(this); }

void AINATIVE::Unregister(bool deleteSelf) {
    // Nothing is torn down unless the release succeeds; after that the native object goes before
    // the component is unregistered.
    if (!wor::Release(this)) return;
    DestroyNative(this);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

// The native object is not created anew: the stored state is read over it and it is started again,
// so what the state does not cover keeps its present value.
void AINATIVE::Reinit() {
    MDF_ReinitBase(this);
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
    // Needs the name, state and byte order copied above. It also reads the stored state and starts
    // the copy's object, before the present values replace that state.
    AINATIVE_CreateObject(copy);
    // The copy takes the source's present state, not the stored one.
    if (native != nullptr && copy->native != nullptr && AINATIVE_HasReflectedState(classRecord)) {
        AINATIVE_ChunkWriter writer;
        AINATIVE_WriteFields(native, classRecord, writer);
        // The bytes come from the writer and not from the resource, so they are read unswapped
        // whatever stateSwapped says.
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
    // An object from an earlier call goes first, so the function can be repeated on the same
    // component.
    DestroyNative(c);
    c->classRecord = nullptr;
    if (c->className.empty()) return;
    c->classRecord = slib::FindClass(c->className.c_str());
    c->native = c->classRecord != nullptr ? c->classRecord->create() : nullptr;
    if (c->native == nullptr) {
        std::fprintf(stderr, "[AI] no loaded native library offers class \"%.128s\": the component stays empty\n",
                     c->className.c_str());
        return;
    }
    // The link back is set before the state is read and the object started, so both steps can
    // already reach the component.
    c->native->component = c;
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
    // The byte order is taken while the reader is still open and kept with the state, since Reinit
    // and Clone read those bytes later.
    c->stateSwapped = reader.Swap();
    MDF_LoadClose(reader);
    // Comes last because it uses the name, the state and the byte order.
    AINATIVE_CreateObject(c);
    return c;
}

void AINATIVE_InstallEngineType() { ViD_SetEngineTypeFactory(AINATIVE_TypeNumber, &CreatePrototype); }

int32_t SCR_CallAINativeOperation(OBJ* object, const char* method, SCR_Stock* stock) {
    if (object == nullptr) return -1;
    auto* c = static_cast<AINATIVE*>(OBJ_GetNthComponent(object, AINATIVE_TypeNumber, 0));
    const reflx::ClassRegistrator* classes = reflx::ClassRegistrator::Published();
    if (c == nullptr || classes == nullptr) return -1;
    // The class is looked up by name in the published registrator, not taken from classRecord. A
    // missing component, registrator, method or native object gives -1.
    const QelNativeClass* k = classes->FindClass(c->className.c_str());
    const QelNativeMethod* m = classes->FindMethod(k, method);
    if (m == nullptr || c->native == nullptr) return -1;
    // The argument block: the stock's address, then zero words, 24 bytes.
    struct {
        SCR_Stock* stock;
        uint32_t zero[4];
    } block{stock, {}};
    // An 8-byte pointer and four 4-byte words make 24; a build with 4-byte pointers would stop
    // here.
    static_assert(sizeof block == 24);
    // The descriptor points at a block on this stack frame, so both are valid only during the
    // call.
    const QelArgumentDescriptor arguments{&block, uint32_t(sizeof block), AINATIVE_ArgumentTag, 0};
    return m->invoke(c->native, &arguments);
}
