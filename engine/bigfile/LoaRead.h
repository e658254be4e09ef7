#pragma once
// The field readers every resource loader calls. Each reads through a
// StreamReader and byte-swaps 16- and 32-bit fields when the reader says the
// data is big-endian. The label names the stored member for diagnostics; it
// is not stored in the data. Each answers the bytes it consumed.

#include <cstdint>

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "core/math/Box.h"
#include "core/math/Transform.h"

// Where a resource reference's key goes; state is 0x10000000 once read
// (callers may preset 0x10000001).
struct LOA_KeyRecord {
    uint32_t key = 0;
    uint32_t state = 0x10000001u;
    uint32_t extra = 0;
};
constexpr uint32_t LOA_RefRead = 0x10000000u;

// A reference being read: the resource's load context and the key record.
struct LOA_ResourceRef {
    const ResourceHeader* context = nullptr;
    LOA_KeyRecord* keyRecord = nullptr;
    uint8_t flag = 0;
};

uint32_t LOA_ReadU32(StreamReader& reader, uint32_t& value, const char* label = nullptr);
uint32_t LOA_ReadU16(StreamReader& reader, uint16_t& value, const char* label = nullptr);
// count values; a null destination consumes them.
uint32_t LOA_ReadU32Array(StreamReader& reader, uint32_t* values, uint32_t count, const char* label = nullptr);
uint32_t LOA_ReadU16Array(StreamReader& reader, uint16_t* values, uint32_t count, const char* label = nullptr);
// A 32-bit length and the text. A text longer than capacity - 1 is cut and
// the rest skipped; the buffer always ends up terminated (capacity > 0).
uint32_t LOA_ReadString(StreamReader& reader, char* buffer, uint32_t capacity, const char* label = nullptr);
// extra := 0, state := LOA_RefRead, then the key.
uint32_t LOA_ReadResourceRef(LOA_ResourceRef& reference, StreamReader& reader);
uint32_t LOA_ReadResourceRef(LOA_KeyRecord& record, StreamReader& reader);
// 16 words scaled matrix, 16 words rotation, 3 words position, a flags word (144 bytes).
uint32_t LOA_ReadTransform(StreamReader& reader, mth::Transform& transform, const char* label = nullptr);
// Minimum, maximum and centre (three floats each), then 4 skipped bytes (40 bytes).
uint32_t LOA_ReadBoundingBox(StreamReader& reader, mth::Box& box, const char* label = nullptr);
// Skips count bytes; count when the stream could skip them, else 0.
uint32_t LOA_Skip(StreamReader& reader, uint32_t count);
