#pragma once
// A resource kept whole as a block of bytes: what the UI movies' loader
// makes of plain data resources, shared through the loader service.

#include <cstdint>

class StreamReader;

struct VSK_DataBlob {
    uint32_t key = 0xFFFFFFFFu;
    uint32_t size = 0;
    uint8_t* data = nullptr;  // size bytes on the engine heap
};

// The blob of a resource's whole payload of size bytes read from the
// reader; none when the payload is longer than the stream holds or its
// block cannot be had. A payload of 0 bytes gives a blob of size 0.
VSK_DataBlob* VSK_DataBlobRead(uint32_t key, StreamReader& reader, uint32_t size);
// Drops one loader reference; the last one (or a blob the loader does not
// know) gives the block back and deletes the blob. Nothing for none.
void VSK_DataBlobRelease(VSK_DataBlob* blob);
