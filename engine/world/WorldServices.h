#pragma once

// The resource services as the world model uses them: one place that binds
// the world readers to the big-file and loader services.

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"

class Stream;
class StreamReader;
class ResourceHeader;
namespace big {
class Interface;
}

namespace wor {

// The two services, looked up once for a walk over many keys (a lookup
// costs about as much as the work per key).
struct Services {
    big::Interface* big;
    loa::Interface* loader;
};
Services CurrentServices();

// The byte order of the game's data, handed to every resource reader as
// its StreamReader's swap flag: false (little-endian, this platform's data)
// until set; true reads data made for a big-endian target. The resource
// header itself is little-endian either way.
void SetDataSwap(bool swap);
bool DataSwap();

Stream* OpenEntry(uint32_t key);
void CloseEntry(Stream* stream);
// Opens key, binds reader to it (in the data's byte order) and reads its resource
// header; with needPayload an empty payload fails too. On failure the entry
// is closed again, a line names `what` ("World list") and null comes back.
Stream* OpenResource(uint32_t key, const char* what, StreamReader& reader, ResourceHeader& header,
                     bool needPayload = false);
bool HasExtension(uint32_t key, const char* extension);
bool HasExtension(const Services& services, uint32_t key, const char* extension);
// Whether the big-file service holds key (never opens it).
bool Exists(uint32_t key);
void OpenContainer(uint32_t key, uint32_t kind);
void CloseContainer();

// Queues key for `callback`; the object arrives in *destination. userData
// travels as a 32-bit word (checked).
void QueueLoad(uint32_t key, void* userData, void** destination, loa::LoadCallback callback, const char* label);
void QueueLoad(const Services& services, uint32_t key, void* userData, void** destination,
               loa::LoadCallback callback, const char* label);
void ProcessRequests();
// The loaded object of key, or null.
void* Find(uint32_t key);
// Drops one reference; true when it was the last (or the loader does not
// know the object): the caller frees it.
bool Release(void* object);
void AddRef(void* object);

template <typename T>
T* UserData(const loa::LoadRequest* request) {
    return PTR32_Decode<T>(request->userData);
}

}  // namespace wor
