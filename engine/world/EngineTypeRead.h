#pragma once

// What every engine-type reader shares: a new instance for the request's
// owner with the common header read, the load request of a type's own
// reader, and bounds on stored counts.

#include <cstdint>
#include <cstddef>
#include <new>

#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "world/Mdf.h"
#include "world/MdfLoad.h"
#include "world/WorldServices.h"

struct OBJ;

// A new T owned by the request's owner with the common header read in the
// data's byte order (wor::DataSwap); null (nothing left open or allocated)
// when the header cannot be read.
template <typename T>
T* MDF_ReadBegin(loa::LoadRequest* request, StreamReader& reader, ResourceHeader& header) {
    T* c = new (std::nothrow) T;
    if (!c) return nullptr;
    c->owner = wor::UserData<void>(request);
    if (!MDF_LoadHeader(c, request->key, reader, header, wor::DataSwap())) {
        delete c;
        return nullptr;
    }
    return c;
}

// The NewInstance of a type: constructs one when none is given, then sets
// the owner.
template <typename T>
MDF* MDF_NewInstanceOf(void* owner, MDF* existing) {
    MDF* c = existing ? existing : new (std::nothrow) T;
    if (c) c->owner = owner;
    return c;
}

inline void MDF_QueueRead(void* owner, uint32_t key, MDF** destination, loa::LoadCallback reader, const char* label) {
    wor::QueueLoad(key, owner, reinterpret_cast<void**>(destination), reader, label);
}

// A shared resource the loader put into `slot` for a key from data: when
// the key named an object of another kind, the reference taken is dropped
// and the slot emptied, for nothing may treat that object as a T.
template <typename T>
void MDF_KeepIfKind(T*& slot) {
    if (!slot || T::IsLive(slot)) return;
    wor::Release(slot);  // never freed here: its kind is not T
    slot = nullptr;
}
// The same for a world object.
bool MDF_IsLoadedObject(const void* p);
// Whether a bare address from script data names something alive: a world
// object, a component or a resource the loader holds.
bool WOR_IsLiveReference(const void* p);
void MDF_KeepIfObject(OBJ*& slot);
// Component slots the loader filled: a slot holding a world object (a
// component key naming an object registered without a load of its own,
// such as a key placeholder) gives its reference back and is emptied, for
// nothing may call an object as a component.
void MDF_DropObjectSlots(MDF** slots, size_t count);

// Whether `count` records of `recordSize` bytes can still be in the stream;
// a stored count is outside input and may claim more than the entry holds.
inline bool MDF_CountFits(const StreamReader& reader, uint32_t count, uint32_t recordSize) {
    return static_cast<uint64_t>(count) * recordSize <= reader.Remaining();
}
