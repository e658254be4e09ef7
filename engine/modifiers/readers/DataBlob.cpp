/*
 * Reads a resource's bytes into a block on the engine heap and frees them when the loader's last
 * reference goes.
 */
#include "modifiers/readers/DataBlob.h"

#include <new>

#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "core/StreamReader.h"

VSK_DataBlob* VSK_DataBlobRead(uint32_t key, StreamReader& reader, uint32_t size) {
    // The header's size comes from the file: never trusted past the stream.
    if (size > reader.Remaining()) return nullptr;
    auto* blob = new (std::nothrow) VSK_DataBlob;
    if (!blob) return nullptr;
    blob->key = key;
    if (size != 0) {
        blob->data = static_cast<uint8_t*>(mem::GetAllocator().TryAlloc(size));
        // A short read gives back block and blob, so the caller gets a full blob or null.
        if (!blob->data || !reader.ReadExact(blob->data, size)) {
            if (blob->data) MEM_Free(blob->data);
            delete blob;
            return nullptr;
        }
    }
    blob->size = size;
    return blob;
}

void VSK_DataBlobRelease(VSK_DataBlob* blob) {
    if (!blob) return;
    loa::Interface* loader = loa::GetInterface();
    // With no loader interface, the blob is freed at once.
    if (loader && !loader->Release(blob)) return;
    if (blob->data) MEM_Free(blob->data);
    delete blob;
}
