/*
 * Forwards resource requests to the big-file and loader services, which most functions look up at
 * each call and which may be absent. Without its service a call does nothing or returns null or
 * false, except that Release returns true. OpenResource builds on OpenEntry: it binds the caller's
 * reader, reads the header and undoes both steps through CloseEntry when the header is refused.
 */
#include "world/WorldServices.h"

#include <atomic>

#include "bigfile/BigFile.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "world/WorldLog.h"

namespace wor {

namespace {
// Set at start-up, before any load, and read by the loading threads.
std::atomic<bool> gDataSwap{false};
}  // namespace

// Relaxed order covers the flag alone; no other data may be published through it.
void SetDataSwap(bool swap) { gDataSwap.store(swap, std::memory_order_relaxed); }
bool DataSwap() { return gDataSwap.load(std::memory_order_relaxed); }

Stream* OpenEntry(uint32_t key) {
    big::Interface* big = big::GetInterface();
    Stream* stream = nullptr;
    // Key 0 stands for no resource and is refused before the service is asked.
    if (!big || key == 0 || !big->OpenEntry(key, &stream, big::kEntryInMemory)) return nullptr;
    return stream;
}

void CloseEntry(Stream* stream) {
    if (!stream) return;
    if (big::Interface* big = big::GetInterface()) big->ReleaseStream(stream);
}

Stream* OpenResource(uint32_t key, const char* what, StreamReader& reader, ResourceHeader& header,
                     bool needPayload) {
    Stream* stream = OpenEntry(key);
    if (!stream) {
        WOR_Log("[ViD] %s $k%08X cannot be opened.\n", what, key);
        return nullptr;
    }
    reader.Init(stream, DataSwap());
    // The payload is asked about only after a successful read and only if the caller needs one.
    if (header.Read(reader) == 0 || (needPayload && !header.HasPayload())) {
        if (!header.IsValid())
            WOR_Log("[ViD] %s $k%08X is damaged (%s).\n", what, key, ResourceHeader::ErrorText(header.GetError()));
        else
            WOR_Log("[ViD] %s $k%08X has an empty payload; it is not loaded.\n", what, key);
        CloseEntry(stream);
        // The reader belongs to the caller and would otherwise still point at the stream just
        // given back.
        reader.Init(nullptr, false);
        return nullptr;
    }
    // The stream now belongs to the caller, who returns it with CloseEntry once done with the
    // reader.
    return stream;
}

Services CurrentServices() { return {big::GetInterface(), loa::GetInterface()}; }

// Only the big-file half of the pair is used, so the loader stays null.
bool HasExtension(uint32_t key, const char* extension) { return HasExtension({big::GetInterface(), nullptr}, key, extension); }

bool HasExtension(const Services& services, uint32_t key, const char* extension) {
    return services.big && key != 0 && services.big->HasExtension(key, extension);
}

bool Exists(uint32_t key) {
    big::Interface* big = big::GetInterface();
    return big && key != 0 && big->Exists(key);
}

void OpenContainer(uint32_t key, uint32_t kind) {
    if (big::Interface* big = big::GetInterface()) big->OpenContainer(key, kind);
}

void CloseContainer() {
    if (big::Interface* big = big::GetInterface()) big->CloseContainer();
}

void QueueLoad(uint32_t key, void* userData, void** destination, loa::LoadCallback callback, const char* label) {
    QueueLoad({nullptr, loa::GetInterface()}, key, userData, destination, callback, label);
}

void QueueLoad(const Services& services, uint32_t key, void* userData, void** destination,
               loa::LoadCallback callback, const char* label) {
    loa::Interface* loader = services.loader;
    // Nothing is queued and the callback is not called here; clearing the destination keeps the
    // caller from reading an old pointer.
    if (!loader) {
        if (destination) *destination = nullptr;
        return;
    }
    // UserData in the header is the decoding side of this word.
    loader->QueueLoad(key, destination, callback, label, PTR32_Encode(userData, "load request user data"), 0);
}

void ProcessRequests() {
    if (loa::Interface* loader = loa::GetInterface()) loader->ProcessRequests();
}

void* Find(uint32_t key) {
    loa::Interface* loader = loa::GetInterface();
    return loader && key ? loader->Find(key) : nullptr;
}

bool Release(void* object) {
    loa::Interface* loader = loa::GetInterface();
    // WOR_DestroyWorld relies on the true given without a loader: it goes on and frees the world.
    return !loader || loader->Release(object);
}

void AddRef(void* object) {
    if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(object);
}

}  // namespace wor
