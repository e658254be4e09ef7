#include "script/NativeAI.h"

#include <cstdio>

#include "kernel/Frame.h"
#include "kernel/SharedLibraries.h"
#include "script/NativeChunk.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"

namespace {

void DestroyNative(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    c->native = nullptr;
    if (n != nullptr && n->ops != nullptr && n->ops->destroy != nullptr) n->ops->destroy(n);
}

void ReadState(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    if (n == nullptr || n->ops == nullptr || n->ops->readState == nullptr || c->state.empty()) return;
    n->ops->readState(n, c->state.data(), uint32_t(c->state.size()));
}

void Start(AINATIVE* c) {
    QelNativeInstance* n = c->native;
    if (n != nullptr && n->ops != nullptr && n->ops->start != nullptr) n->ops->start(n);
}

MDF* CreatePrototype() { return new (std::nothrow) AINATIVE; }

}  // namespace

AINATIVE::AINATIVE() { typeKey = AINATIVE_TypeNumber; }

AINATIVE::~AINATIVE() { DestroyNative(this); }

void AINATIVE::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    DestroyNative(this);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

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
    AINATIVE_CreateObject(copy);
    return copy;
}

void AINATIVE::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, &AINATIVE_Load, "AINATIVE_Load");
}

void AINATIVE::OnLoaded() {
    QelNativeInstance* n = native;
    if (n != nullptr && n->ops != nullptr && n->ops->activate != nullptr) n->ops->activate(n);
}

void AINATIVE_CreateObject(AINATIVE* c) {
    DestroyNative(c);
    if (c->className.empty()) return;
    c->native = slib::CreateInstance(c->className.c_str());
    if (c->native == nullptr) {
        std::fprintf(stderr, "[AI] no loaded native library offers class \"%.128s\": the component stays empty\n",
                     c->className.c_str());
        return;
    }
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
    MDF_LoadClose(reader);
    AINATIVE_CreateObject(c);
    return c;
}

void AINATIVE_InstallEngineType() { ViD_SetEngineTypeFactory(AINATIVE_TypeNumber, &CreatePrototype); }
