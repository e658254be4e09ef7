#pragma once

// How the renderer's load callbacks reach a key's data: the entry opened in
// memory through the big-file service, read, and let go again.

#include <cstdint>

#include "bigfile/BigFile.h"
#include "core/Stream.h"
#include "render/device/RenderLog.h"

// read(stream) answers the loaded object or null; null (logged with what
// and the key) when the entry cannot be opened.
template <typename Read>
void* Z3D_ReadKeyEntry(uint32_t key, const char* what, Read read) {
    big::Interface* big = big::GetInterface();
    Stream* stream = nullptr;
    if (!big || key == 0 || !big->OpenEntry(key, &stream, big::kEntryInMemory) || !stream) {
        Z3D_Log("[Render] %s %08X cannot be opened\n", what, key);
        return nullptr;
    }
    void* object = read(stream);
    big->ReleaseStream(stream);
    return object;
}
