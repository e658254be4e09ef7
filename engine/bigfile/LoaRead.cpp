/*
 * Turns stream bytes into integers, strings, key records, transforms and boxes, in stored order.
 * The array readers share one template that picks the element reader at compile time, and the
 * transform and box readers build on its float form. Nothing throws or logs here: a short stream
 * shows up as a byte count below the expected size, so callers compare the sum.
 */
#include "bigfile/LoaRead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// count values of one width; a null destination consumes them.
template <typename T, bool (StreamReader::*ReadOne)(T&)>
uint32_t ReadArray(StreamReader& reader, T* values, uint32_t count) {
    // A count from damaged data may not fit 32 bits once in bytes; wrapped it
    // would skip a few bytes and still look complete.
    if (!values) return reader.Read(nullptr, uint32_t(std::min<uint64_t>(uint64_t(count) * sizeof(T), UINT32_MAX)));
    uint32_t bytes = 0;
    // Stops at the first element that fails; later elements keep what the caller had in them, and
    // the count covers whole elements only.
    for (uint32_t i = 0; i < count; ++i) {
        if (!(reader.*ReadOne)(values[i])) break;
        bytes += sizeof(T);
    }
    return bytes;
}

uint32_t ReadFloats(StreamReader& reader, float* values, uint32_t count) {
    return ReadArray<float, &StreamReader::ReadF32>(reader, values, count);
}

}  // namespace

uint32_t LOA_ReadU32(StreamReader& reader, uint32_t& value, const char*) { return reader.ReadU32(value) ? 4 : 0; }

uint32_t LOA_ReadU16(StreamReader& reader, uint16_t& value, const char*) { return reader.ReadU16(value) ? 2 : 0; }

uint32_t LOA_ReadU32Array(StreamReader& reader, uint32_t* values, uint32_t count, const char*) {
    return ReadArray<uint32_t, &StreamReader::ReadU32>(reader, values, count);
}

uint32_t LOA_ReadU16Array(StreamReader& reader, uint16_t* values, uint32_t count, const char*) {
    return ReadArray<uint16_t, &StreamReader::ReadU16>(reader, values, count);
}

uint32_t LOA_ReadString(StreamReader& reader, char* buffer, uint32_t capacity, const char*) {
    if (buffer && capacity) buffer[0] = 0;
    uint32_t length = 0;
    if (!reader.ReadU32(length)) return 0;
    // Zero for a null buffer or zero capacity, so capacity - 1 cannot wrap and the whole text is
    // skipped.
    const uint32_t keep = (buffer && capacity) ? std::min(length, capacity - 1) : 0;
    uint32_t got = keep ? reader.Read(buffer, keep) : 0;
    if (buffer && capacity) buffer[got] = 0;
    // With capacity 8 and a stored length of 12, 7 characters are kept, 5 are skipped here and the
    // answer is 16.
    if (length > keep) got += reader.Read(nullptr, length - keep);
    return 4 + got;
}

uint32_t LOA_ReadResourceRef(LOA_KeyRecord& record, StreamReader& reader) {
    record.extra = 0;
    record.state = LOA_RefRead;
    uint32_t key = 0;
    if (!reader.ReadU32(key)) return 0;
    record.key = key;
    return 4;
}

uint32_t LOA_ReadResourceRef(LOA_ResourceRef& reference, StreamReader& reader) {
    // The key is consumed even with nowhere to put it, so the next field is read from its right
    // place.
    if (!reference.keyRecord) return reader.Read(nullptr, 4);
    return LOA_ReadResourceRef(*reference.keyRecord, reader);
}

uint32_t LOA_ReadTransform(StreamReader& reader, mth::Transform& transform, const char*) {
    // Zeroed first, so fields missing from a short stream become 0 instead of keeping the
    // transform's old values.
    float scaled[16] = {}, rotation[16] = {}, position[3] = {};
    uint32_t bytes = ReadFloats(reader, scaled, 16);
    bytes += ReadFloats(reader, rotation, 16);
    bytes += ReadFloats(reader, position, 3);
    uint32_t flags = 0;
    if (reader.ReadU32(flags)) bytes += 4;
    std::memcpy(&transform.scaled.m[0][0], scaled, sizeof scaled);
    std::memcpy(&transform.rotation.m[0][0], rotation, sizeof rotation);
    transform.position = {position[0], position[1], position[2]};
    transform.flags = flags;
    return bytes;
}

uint32_t LOA_ReadBoundingBox(StreamReader& reader, mth::Box& box, const char*) {
    float mn[3] = {}, mx[3] = {}, centre[3] = {};
    uint32_t bytes = ReadFloats(reader, mn, 3);
    bytes += ReadFloats(reader, mx, 3);
    bytes += ReadFloats(reader, centre, 3);
    // Consumed to leave the stream at the field after the box.
    bytes += reader.Read(nullptr, 4);
    box.minimum = {mn[0], mn[1], mn[2]};
    box.maximum = {mx[0], mx[1], mx[2]};
    box.centre = {centre[0], centre[1], centre[2]};
    return bytes;
}

uint32_t LOA_Skip(StreamReader& reader, uint32_t count) { return reader.Skip(count) ? count : 0; }
