/*
 * Frames native objects' data as nested chunks, and reads and writes length-prefixed texts and the
 * stored form of an ".ai" component. The writer appends to one buffer and keeps a stack of open
 * chunks, so a chunk's size and child count are right only after its EndChunk, innermost first.
 * The readers answer false on short input and may leave their output partly filled.
 */
#include "script/vm/NativeChunk.h"

#include "bigfile/LoaRead.h"
#include "core/StreamReader.h"

bool AINATIVE_ReadChunkHeader(StreamReader& reader, AINATIVE_ChunkHeader& header) {
    uint32_t low = 0, high = 0;
    header = {};
    if (!reader.ReadU32(low) || !reader.ReadU32(high) || !reader.ReadU32(header.size)) return false;
    header.tag = (uint64_t(high) << 32) | low;
    // Without the flag the header is 12 bytes and childCount stays 0; with it, 16 bytes.
    if ((header.size & AINATIVE_ChunkSizeFlag) != 0 && !reader.ReadU32(header.childCount)) return false;
    return true;
}

// Overwrites bytes already in the buffer, with no bounds check: callers must have grown it first.
// 0x11223344 becomes 11 22 33 44 when big-endian, else 44 33 22 11.
void AINATIVE_ChunkWriter::PutU32At(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian_ ? 24 - 8 * i : 8 * i;
        bytes_[at + size_t(i)] = uint8_t(value >> shift);
    }
}

void AINATIVE_ChunkWriter::WriteU32(uint32_t value) {
    bytes_.resize(bytes_.size() + 4);
    PutU32At(bytes_.size() - 4, value);
}

void AINATIVE_ChunkWriter::WriteU16(uint16_t value) {
    if (bigEndian_) {
        bytes_.push_back(uint8_t(value >> 8));
        bytes_.push_back(uint8_t(value));
    } else {
        bytes_.push_back(uint8_t(value));
        bytes_.push_back(uint8_t(value >> 8));
    }
}

void AINATIVE_ChunkWriter::WriteU32Array(const uint32_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) WriteU32(values[i]);
}

void AINATIVE_ChunkWriter::WriteU16Array(const uint16_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) WriteU16(values[i]);
}

void AINATIVE_ChunkWriter::WriteText(const std::string& text) {
    WriteU32(uint32_t(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void AINATIVE_ChunkWriter::WriteWideText(const std::u16string& text) {
    WriteU32(uint32_t(text.size()));
    for (char16_t c : text) WriteU16(uint16_t(c));
}

void AINATIVE_ChunkWriter::BeginChunk(uint64_t tag) {
    WriteU32(uint32_t(tag));
    WriteU32(uint32_t(tag >> 32));
    // Size and child count are unknown yet; EndChunk patches them at 8 and 4 bytes before the
    // payload start.
    WriteU32(0);
    WriteU32(0);
    stack_.push_back({bytes_.size(), 0});
}

bool AINATIVE_ChunkWriter::EndChunk() {
    if (stack_.empty()) return false;
    const Open open = stack_.back();
    stack_.pop_back();
    // With an empty chunk inside an otherwise empty one, the inner gets size word 0x80000000 and 0
    // children, the outer 0x80000010 (the inner's 16 header bytes) and 1 child.
    PutU32At(open.payloadStart - 8, uint32_t(bytes_.size() - open.payloadStart) | AINATIVE_ChunkSizeFlag);
    PutU32At(open.payloadStart - 4, open.children);
    if (!stack_.empty()) ++stack_.back().children;
    return true;
}

bool AINATIVE_ReadText(StreamReader& reader, std::string& text) {
    uint32_t length = 0;
    if (!reader.ReadU32(length) || length > reader.Remaining()) return false;
    text.resize(length);
    return reader.ReadExact(text.data(), length);
}

bool AINATIVE_ReadWideText(StreamReader& reader, std::u16string& text) {
    uint32_t length = 0;
    // Multiplied in 64 bits: a length of 0x80000000 would wrap to 0 in 32 bits and pass the check.
    if (!reader.ReadU32(length) || uint64_t(length) * 2 > reader.Remaining()) return false;
    text.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        uint16_t c = 0;
        if (!reader.ReadU16(c)) return false;
        text[i] = char16_t(c);
    }
    return true;
}

bool AINATIVE_ReadStored(StreamReader& reader, AINATIVE_Stored& out) {
    out = {};
    if (!reader.ReadU32(out.content)) return false;
    if (out.content == 0) return true;
    char name[AINATIVE_ClassNameCapacity];
    if (LOA_ReadString(reader, name, sizeof name, "temp") == 0) return false;
    out.className = name;
    if (out.content != 4) return true;
    AINATIVE_ChunkHeader header;
    if (!AINATIVE_ReadChunkHeader(reader, header)) return false;
    const uint32_t size = header.PayloadSize();
    if (size > reader.Remaining()) return false;
    out.state.resize(size);
    return size == 0 || reader.ReadExact(out.state.data(), size);
}
